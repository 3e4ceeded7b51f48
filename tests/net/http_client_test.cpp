#include "net/http_client.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <set>

#include "support/http_test_server.hpp"
#include "support/run_awaitable.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

using testing::run_awaitable;

HttpResult<std::string> body_of(HttpResponse& response) {
  return run_awaitable(response.read_all(1 << 20));
}

TEST(HttpClient, ReusesOneConnectionForRequestsInTurn) {
  TestServer server;
  std::mutex mutex;
  std::set<int> client_ports;
  int requests = 0;
  server.http().Post("/v1/echo", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      client_ports.insert(request.remote_port);
      ++requests;
    }
    response.set_content(request.body, "text/plain");
  });
  HttpClientPtr client = http_client();
  for (const char* body : {"first", "second", "third"}) {
    auto response = client->post({.url = server.base_url() + "/echo", .body = body});
    auto head = run_awaitable(response->head());
    ASSERT_TRUE(head) << head.error().description;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->content_type, "text/plain");
    EXPECT_EQ(body_of(*response).value(), body);
  }
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(client_ports.size(), 1u);
}

// A connection left idle for the idle time is closed by the client, not kept until the next
// request: a raw server answers one request with keep-alive, then waits for the client's close.
TEST(HttpClient, ClosesAConnectionLeftIdle) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  std::promise<std::chrono::steady_clock::duration> closed_after;
  std::thread server([&] {
    int connection = ::accept(listener, nullptr, nullptr);
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
    ::send(connection, answer.data(), answer.size(), 0);
    auto answered = std::chrono::steady_clock::now();
    timeval limit{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);  // 0: the client closed it
    closed_after.set_value(got == 0 ? std::chrono::steady_clock::now() - answered
                                    : std::chrono::steady_clock::duration::max());
    ::close(connection);
  });

  auto client = std::make_shared<HttpClient>(HttpClient::Settings{.idle_timeout = 500ms});
  auto response = client->post({.url = fmt::format("http://127.0.0.1:{}/", port), .body = "x"});
  EXPECT_EQ(body_of(*response).value(), "ok");
  auto waited = closed_after.get_future().get();
  server.join();
  ::close(listener);
  EXPECT_GE(waited, 400ms);
  EXPECT_LT(waited, 5s);
}

// Each answer waits until all four requests have reached the server: the client has to have
// them out at once, or the first answer would wait for good.
TEST(HttpClient, ServesRequestsSideBySide) {
  TestServer server;
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  server.http().Post("/v1/slow", [&](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> hold(mutex);
    ++arrived;
    all_arrived.notify_all();
    bool together = all_arrived.wait_for(hold, 10s, [&] { return arrived == 4; });
    response.set_content(together ? request.body : "alone", "text/plain");
  });
  auto client = http_client();
  std::vector<std::unique_ptr<HttpResponse>> responses;
  for (int i = 0; i < 4; ++i)
    responses.push_back(
        client->post({.url = server.base_url() + "/slow", .body = std::to_string(i)}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(body_of(*responses[i]).value(), std::to_string(i));
}

TEST(HttpClient, AnAbandonedResponseDoesNotHoldTheClient) {
  TestServer server;
  server.http().Post("/v1/hang",
                     [&](const httplib::Request&, httplib::Response&) { server.hold(); });
  server.http().Post("/v1/ok", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("fine", "text/plain");
  });
  auto client = std::make_shared<HttpClient>();
  client->post({.url = server.base_url() + "/hang"}).reset();
  auto response = client->post({.url = server.base_url() + "/ok"});
  EXPECT_EQ(body_of(*response).value(), "fine");
}

// While the reader is behind, the transfer is paused: the server can send no more than the
// client's small buffer and the sockets' take. Once the reader goes on, so does the transfer.
TEST(HttpClient, AReaderThatIsBehindHoldsTheTransferBack) {
  TestServer server;
  constexpr std::size_t kOffered = 256u << 20;
  std::atomic<std::size_t> sent = 0;
  server.http().Post("/v1/endless", [&](const httplib::Request&, httplib::Response& response) {
    testing::send_large_body(response, kOffered, sent);
  });
  auto client = std::make_shared<HttpClient>();
  auto response = client->post({.url = server.base_url() + "/endless"});
  ASSERT_TRUE(run_awaitable(response->head()));

  std::size_t settled = 0;  // what the server had sent when it stopped for 300 ms
  for (int i = 0; i < 50 && settled != sent; ++i) {
    settled = sent;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_LT(settled, 32u << 20);

  std::size_t read = 0;
  while (read < settled + (8u << 20)) {
    auto chunk = run_awaitable(response->next_chunk());
    ASSERT_TRUE(chunk && *chunk);
    read += (*chunk)->size();
  }
}

// As the process quits: a request still waiting for its answer ends at once, and none starts.
TEST(HttpClient, ClosingFailsTheTransfersInFlightAndRefusesLaterOnes) {
  TestServer server;
  std::promise<void> arrived;
  server.http().Post("/v1/hang", [&](const httplib::Request&, httplib::Response&) {
    arrived.set_value();
    server.hold();
  });
  auto client = std::make_shared<HttpClient>();
  auto stalled = client->post({.url = server.base_url() + "/hang"});
  ASSERT_EQ(arrived.get_future().wait_for(5s), std::future_status::ready);

  client->close();
  auto head = run_awaitable(stalled->head());
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().description, "the HTTP client has shut down");
  auto later = run_awaitable(client->post({.url = server.base_url() + "/hang"})->head());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().description, "the HTTP client has shut down");
  client->close();  // once is enough; again does nothing
}

TEST(HttpClient, ProxiesComeFromTheEnvironment) {
  setenv("HTTPS_PROXY", "http://upper-https:1", 1);
  setenv("http_proxy", "http://lower-http:2", 1);
  setenv("HTTP_PROXY", "http://upper-http:3", 1);
  setenv("ALL_PROXY", "socks5://all:4", 1);
  setenv("NO_PROXY", "localhost,127.0.0.1", 1);
  ProxySettings proxies = proxies_from_environment();
  EXPECT_EQ(proxies.http, "http://lower-http:2");
  EXPECT_EQ(proxies.https, "http://upper-https:1");
  EXPECT_EQ(proxies.no_proxy, "localhost,127.0.0.1");
  unsetenv("HTTPS_PROXY");
  EXPECT_EQ(proxies_from_environment().https, "socks5://all:4");
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY"}) unsetenv(name);
}

TEST(HttpClient, UsesTheProxyItIsGiven) {
  TestServer proxy;
  std::string seen_target;
  proxy.http().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
    seen_target = request.get_header_value("Host");
    response.set_content("via proxy", "text/plain");
  });
  std::string proxy_address = proxy.base_url().substr(0, proxy.base_url().size() - 3);
  auto client = std::make_shared<HttpClient>(HttpClientSettings{
      .proxies = {.http = proxy_address, .https = proxy_address, .no_proxy = ""}});
  auto response = client->post({.url = "http://speech.invalid/v1/x"});
  EXPECT_EQ(body_of(*response).value(), "via proxy");
  EXPECT_EQ(seen_target, "speech.invalid");
}

// Where the environment names no proxy, the desktop's settings apply (here GNOME's, kept in
// memory for this test process); NO_PROXY names none, but its exceptions hold for them too.
TEST(HttpClient, FallsBackToTheSystemProxySettings) {
  TestServer proxy;
  std::string seen_target;
  proxy.http().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
    seen_target = request.get_header_value("Host");
    response.set_content("via the desktop's proxy", "text/plain");
  });
  TestServer direct;
  direct.http().Post(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("direct", "text/plain");
  });
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy"})
    unsetenv(name);
  setenv("NO_PROXY", "127.0.0.1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);  // GIO reads GNOME's settings on GNOME only
  // GIO chooses its resolver once per process: run alone (as ctest does) for GNOME's to apply.
  if (std::string_view(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default())) != "GProxyResolverGnome")
    GTEST_SKIP() << "GIO's proxy resolver was chosen earlier in this process";
  GSettings* mode = g_settings_new("org.gnome.system.proxy");
  g_settings_set_string(mode, "mode", "manual");
  const char* no_hosts[] = {nullptr};  // the desktop itself would reach 127.0.0.1 directly
  g_settings_set_strv(mode, "ignore-hosts", no_hosts);
  GSettings* http = g_settings_new("org.gnome.system.proxy.http");
  g_settings_set_string(http, "host", "127.0.0.1");
  g_settings_set_int(http, "port", proxy.port());

  auto client = std::make_shared<HttpClient>();
  auto response = client->post({.url = "http://speech.invalid/v1/x"});
  EXPECT_EQ(body_of(*response).value(), "via the desktop's proxy");
  EXPECT_EQ(seen_target, "speech.invalid");
  EXPECT_EQ(body_of(*client->post({.url = direct.base_url() + "/x"})).value(), "direct");
  unsetenv("NO_PROXY");
  g_object_unref(http);
  g_object_unref(mode);
}

}  // namespace
}  // namespace quillwave

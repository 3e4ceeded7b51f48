#include "net/websocket_client.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "net/websocket_url.hpp"
#include "support/raw_http_peer.hpp"
#include "support/run_awaitable.hpp"
#include "support/silent_listener.hpp"
#include "support/websocket_test_server.hpp"

namespace quillwave::net {
namespace {

using namespace std::chrono_literals;
using testing::ServerStep;
using testing::WebSocketTestServer;

// Polls until the condition holds or ten seconds have passed.
bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(WebSocketUrl, ReadsSchemeHostPortAndTarget) {
  struct Case {
    std::string url;
    bool tls;
    std::string host, port, target, host_header;
  };
  const Case cases[] = {
      {"wss://api.example.com/v1/realtime?model=m", true, "api.example.com", "443",
       "/v1/realtime?model=m", "api.example.com"},
      {"ws://127.0.0.1:8123/v1", false, "127.0.0.1", "8123", "/v1", "127.0.0.1:8123"},
      {"ws://localhost", false, "localhost", "80", "/", "localhost"},
      {"ws://h?x=1", false, "h", "80", "/?x=1", "h"},
      {"wss://h:443/", true, "h", "443", "/", "h"},
      {"ws://[::1]:9000/a", false, "[::1]", "9000", "/a", "[::1]:9000"},
  };
  for (const auto& c : cases) {
    auto url = parse_websocket_url(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(url->tls, c.tls) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
    EXPECT_EQ(url->host_header(), c.host_header) << c.url;
  }
  EXPECT_EQ(parse_websocket_url("ws://[::1]:9000/a")->bare_host(), "::1");
  for (const char* bad : {"http://h/", "ws://", "ws://:80/", "ws://h:0/", "ws://h:65536/",
                          "ws://h:8x/", "ws://user@h/", "ws://[::1/", "ws://h/a b", "ws://h]x"}) {
    EXPECT_FALSE(parse_websocket_url(bad)) << bad;
  }
}

TEST(WebSocketUrl, HeaderValuesMayHoldTabsButNoOtherControlCharacters) {
  EXPECT_TRUE(is_valid_header_value("Bearer sk-abc\tdef"));
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_TRUE(is_valid_header_value("Bearer \xC3\xA9"));
  for (const std::string& bad :
       std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3), "a\x7F", "\x1F"})
    EXPECT_FALSE(is_valid_header_value(bad)) << bad;
}

class WebSocketClientTest : public ::testing::Test {
 protected:
  std::expected<WebSocketConnection, WebSocketConnectError> connect(
      const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return testing::run_awaitable(strand_, connect_websocket(strand_, {url, std::move(headers)}));
  }
  template <class T>
  T run(Awaitable<T> task) {
    return testing::run_awaitable(strand_, std::move(task));
  }

  boost::asio::thread_pool pool_{2};
  Executor strand_ = boost::asio::make_strand(pool_.get_executor());
};

TEST_F(WebSocketClientTest, SendsTextAndReceivesEveryKindOfMessageUntilTheClose) {
  WebSocketTestServer server({
      testing::await_text("hello"),
      {ServerStep::send_ping},
      testing::send_text("one"),
      {ServerStep::send_binary, "two"},
      {ServerStep::close},
  });
  auto connection = connect(server.url("/path?q=1"), {{"X-Extra", "yes"}});
  ASSERT_TRUE(connection) << connection.error().description;
  EXPECT_TRUE(run(connection->sender.send_text("hello")));

  using Kind = WebSocketMessage::Kind;
  const std::pair<Kind, std::string> expected[] = {
      {Kind::text, "one"}, {Kind::binary, "two"}, {Kind::close, ""}};
  for (const auto& [kind, data] : expected) {
    auto item = run(connection->receiver.receive());
    ASSERT_TRUE(item && *item);
    EXPECT_EQ((*item)->kind, kind);
    EXPECT_EQ((*item)->data, data);
  }
  EXPECT_FALSE(run(connection->receiver.receive()).has_value());

  auto seen = server.connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/path?q=1");
  EXPECT_EQ(seen[0].headers["x-extra"], "yes");
  EXPECT_EQ(seen[0].headers["sec-websocket-version"], "13");
  EXPECT_EQ(seen[0].messages, std::vector<std::string>{"hello"});
}

TEST_F(WebSocketClientTest, AConnectionDroppedWithoutCloseIsAReadErrorThenTheEnd) {
  WebSocketTestServer server({testing::send_text("one"), {ServerStep::drop}});
  auto connection = connect(server.url());
  ASSERT_TRUE(connection);
  auto first = run(connection->receiver.receive());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->data, "one");
  auto error = run(connection->receiver.receive());
  ASSERT_TRUE(error);
  EXPECT_FALSE(*error);
  EXPECT_FALSE(run(connection->receiver.receive()).has_value());
}

TEST_F(WebSocketClientTest, EachRefusalIsAConnectionFailureWithTheClientsReason) {
  WebSocketTestServer unauthorized({}, {.refuse_with_status = 401});
  WebSocketTestServer self_signed({}, {.tls = true});
  struct Case {
    std::string url;
    std::string reason;
  };
  const Case cases[] = {
      {unauthorized.url(), "HTTP error: 401 Unauthorized"},
      {self_signed.url(), "certificate verify failed"},
      {"ws://127.0.0.1:1/", "refused"},
  };
  for (const auto& [url, reason] : cases) {
    auto connection = connect(url);
    ASSERT_FALSE(connection) << url;
    EXPECT_EQ(connection.error().kind, WebSocketConnectError::connection) << url;
    EXPECT_NE(connection.error().description.find(reason), std::string::npos)
        << url << ": " << connection.error().description;
  }
  EXPECT_EQ(unauthorized.connections().at(0).target, "/v1/realtime?model=gpt-4o-transcribe");
  EXPECT_EQ(self_signed.tcp_connections(), 1);
}

TEST_F(WebSocketClientTest, AnUpgradeAnswerWithAHugeDeclaredBodyFailsTheSetUp) {
  // A peer that answers the upgrade with a plain page declaring 100 GB: in one segment with the
  // first bytes of its body, or the head first and the body after it.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n";
  const std::string body(4000, 'x');
  const std::vector<std::string> answers[] = {{head + body}, {head, body}};
  for (const auto& segments : answers) {
    SCOPED_TRACE(segments.size());
    testing::RawHttpPeer peer(segments);
    auto connection = connect(peer.url());
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, WebSocketConnectError::connection);
    EXPECT_NE(connection.error().description.find("HTTP error: 200 OK"), std::string::npos)
        << connection.error().description;
    EXPECT_TRUE(eventually([&] { return peer.client_left(); })) << "the socket is let go";
  }
}

// The Sec-WebSocket-Accept value for the Sec-WebSocket-Key of a request head.
std::string accept_value(const std::string& request_head) {
  std::string marker = "Sec-WebSocket-Key: ";
  auto start = request_head.find(marker) + marker.size();
  std::string key = request_head.substr(start, request_head.find("\r\n", start) - start);
  key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  unsigned char encoded[64];
  int size = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(size));
}

TEST_F(WebSocketClientTest, AMessageThatComesWithTheUpgradeAnswerIsReceived) {
  testing::RawHttpPeer peer([](const std::string& request) {
    std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept_value(request) + "\r\n\r\n";
    return std::vector<std::string>{head + "\x81\x05hello"};
  });
  auto connection = connect(peer.url());
  ASSERT_TRUE(connection) << connection.error().description;
  auto item = run(connection->receiver.receive());
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->kind, WebSocketMessage::text);
  EXPECT_EQ((*item)->data, "hello");
}

TEST_F(WebSocketClientTest, AHeaderValueThatCannotBeSentFailsBeforeAnyConnection) {
  WebSocketTestServer server({});
  auto connection = connect(server.url(), {{"Authorization", "Bearer key\n"}});
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().kind, WebSocketConnectError::invalid_request);
  EXPECT_EQ(connection.error().description.find("key"), std::string::npos)
      << "the value, a secret, is not repeated";
  EXPECT_EQ(server.tcp_connections(), 0);
}

TEST_F(WebSocketClientTest, ASetUpThatGetsNoAnswerFailsWhenItsTimeIsUpAndLetsGo) {
  // The TCP connection is accepted; then the TLS handshake or the upgrade waits for ever.
  testing::SilentListener listener;
  for (const std::string scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    WebSocketRequest request{listener.url(scheme), {}, 300ms};
    auto connecting = boost::asio::co_spawn(strand_, connect_websocket(strand_, request),
                                            boost::asio::use_future);
    ASSERT_EQ(connecting.wait_for(30s), std::future_status::ready) << "the set-up never ends";
    auto connection = connecting.get();
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, WebSocketConnectError::connection);
    EXPECT_EQ(connection.error().description, "timed out");
  }
  // The listener counts an accept on its own thread, which may come after the client gave up.
  EXPECT_TRUE(eventually([&] { return listener.accepted() == 2; })) << listener.accepted();
  EXPECT_TRUE(eventually([&] { return listener.closed_by_client() == 2; }))
      << "a set-up that ran out of time still holds its socket";
}

TEST_F(WebSocketClientTest, ClosingNowEndsAWaitingReceiveAndTheConnection) {
  WebSocketTestServer server({testing::await_text("never")});
  auto connection = connect(server.url());
  ASSERT_TRUE(connection);
  auto receiving =
      boost::asio::co_spawn(strand_, connection->receiver.receive(), boost::asio::use_future);
  // Queued behind the receive on the strand, so the receive is waiting when the close comes.
  boost::asio::post(strand_, [closer = connection->closer]() mutable { closer.close_now(); });
  ASSERT_EQ(receiving.wait_for(10s), std::future_status::ready);
  auto item = receiving.get();
  ASSERT_TRUE(item);
  EXPECT_FALSE(*item) << "a read error";
  EXPECT_FALSE(run(connection->sender.send_text("after")));
  EXPECT_TRUE(server.wait_until([](const auto& seen) { return seen.at(0).ended; }));
}

}  // namespace
}  // namespace quillwave::net

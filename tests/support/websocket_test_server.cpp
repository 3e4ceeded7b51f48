// The test server's Beast code: blocking calls, one thread per connection.
#include "support/websocket_test_server.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <mutex>
#include <thread>

namespace quillwave::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A throw-away certificate for 127.0.0.1 that no trust store knows.
void use_self_signed_certificate(ssl::context& context) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX_use_certificate(context.native_handle(), cert);
  SSL_CTX_use_PrivateKey(context.native_handle(), key);
  X509_free(cert);
  EVP_PKEY_free(key);
}

template <class Stream>
class Connection final : public ScriptedConnection {
 public:
  Connection(websocket::stream<Stream>& ws, std::function<void(std::string)> record)
      : ws_(ws), record_(std::move(record)) {}

  void send_text(const std::string& message) override {
    ws_.text(true);
    ws_.write(asio::buffer(message));
  }
  void send_binary(const std::string& message) {
    ws_.binary(true);
    ws_.write(asio::buffer(message));
  }
  std::optional<std::string> read_text() override {
    for (;;) {
      beast::flat_buffer buffer;
      beast::error_code error;
      ws_.read(buffer, error);
      if (error) return std::nullopt;
      if (!ws_.got_text()) continue;
      std::string message = beast::buffers_to_string(buffer.data());
      record_(message);
      return message;
    }
  }

 private:
  websocket::stream<Stream>& ws_;
  std::function<void(std::string)> record_;
};

// A close message written by hand, as Beast would not leave the TCP connection open after
// it: a server that never closes its side. What the client sends then is read and dropped
// until it goes.
template <class Stream>
void close_keeping_the_connection(Stream& stream) {
  const unsigned char close_normal[] = {0x88, 0x02, 0x03, 0xE8};  // FIN + close, code 1000
  asio::write(stream, asio::buffer(close_normal));
  char dropped[512];
  beast::error_code error;
  while (!error) stream.read_some(asio::buffer(dropped), error);
}

}  // namespace

struct WebSocketTestServer::Impl {
  std::vector<ServerStep> script;
  Options options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  ssl::context tls{ssl::context::tls_server};
  int port = 0;

  mutable std::mutex mutex;
  bool stopping = false;
  int accepted = 0;
  std::vector<ConnectionSeen> seen;
  std::vector<int> open_sockets;
  std::vector<std::thread> threads;
  std::thread accept_thread;

  void accept_loop() {
    for (;;) {
      beast::error_code error;
      tcp::socket socket(io);
      acceptor.accept(socket, error);
      std::lock_guard<std::mutex> hold(mutex);
      if (error || stopping) return;
      ++accepted;
      socket.set_option(tcp::no_delay(true), error);  // as a real service sends its events
      open_sockets.push_back(socket.native_handle());
      threads.emplace_back(
          [this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
    }
  }

  void serve(tcp::socket socket) {
    std::size_t index = std::string::npos;
    try {
      if (options.tls) {
        ssl::stream<tcp::socket&> stream(socket, tls);
        stream.handshake(ssl::stream_base::server);
        run_on(stream, index);
      } else {
        run_on(socket, index);
      }
    } catch (const std::exception&) {
      // the client went away, or the test ended: nothing more to see
    }
    if (index != std::string::npos) mark_ended(index);
    // Forgotten while still open, so that the stop never shuts down a reused descriptor.
    std::lock_guard<std::mutex> hold(mutex);
    std::erase(open_sockets, socket.native_handle());
  }

  template <class Stream>
  void run_on(Stream& stream, std::size_t& index) {
    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    http::read(stream, buffer, upgrade);
    {
      std::lock_guard<std::mutex> hold(mutex);
      index = seen.size();
      ConnectionSeen& connection = seen.emplace_back();
      connection.target = std::string(upgrade.target());
      for (const auto& field : upgrade) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        connection.headers[name] = std::string(field.value());
      }
    }
    if (options.before_upgrade) options.before_upgrade();
    if (options.refuse_with_status) {
      http::response<http::string_body> refusal{
          static_cast<http::status>(options.refuse_with_status), upgrade.version()};
      refusal.body() = R"({"error":{"message":"Incorrect API key provided"}})";
      refusal.prepare_payload();
      http::write(stream, refusal);
      return;
    }
    websocket::stream<Stream&> ws(stream);
    ws.accept(upgrade);
    Connection<Stream&> connection(ws, [this, index](std::string message) {
      std::lock_guard<std::mutex> hold(mutex);
      seen[index].messages.push_back(std::move(message));
    });
    bool reading = true;
    for (const ServerStep& step : script) {
      switch (step.kind) {
        case ServerStep::send_text:
          connection.send_text(step.data);
          break;
        case ServerStep::send_binary:
          connection.send_binary(step.data);
          break;
        case ServerStep::send_ping:
          ws.ping({});
          break;
        case ServerStep::close:
          ws.close(websocket::close_code::normal);
          break;
        case ServerStep::close_open:
          close_keeping_the_connection(stream);
          reading = false;
          break;
        case ServerStep::drop:
          beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_both);
          reading = false;
          break;
        case ServerStep::await_text:
          for (;;) {
            auto message = connection.read_text();
            if (!message) {
              reading = false;
              break;
            }
            if (message->find(step.data) != std::string::npos) break;
          }
          break;
        case ServerStep::custom:
          step.run(connection);
          break;
      }
      if (!reading) break;
    }
    while (reading && connection.read_text()) {
    }
  }

  void mark_ended(std::size_t index) {
    std::lock_guard<std::mutex> hold(mutex);
    seen[index].ended = true;
  }
};

WebSocketTestServer::WebSocketTestServer(std::vector<ServerStep> script, Options options)
    : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->options = options;
  if (options.tls) use_self_signed_certificate(impl_->tls);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

WebSocketTestServer::~WebSocketTestServer() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    impl_->stopping = true;
    // Shutting the sockets down wakes every thread that blocks on them.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    for (int socket : impl_->open_sockets) ::shutdown(socket, SHUT_RDWR);
  }
  impl_->accept_thread.join();
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    threads = std::move(impl_->threads);
  }
  for (auto& thread : threads) thread.join();
}

std::string WebSocketTestServer::url(const std::string& target) const {
  return (impl_->options.tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") +
         std::to_string(impl_->port) + target;
}

int WebSocketTestServer::tcp_connections() const {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  return impl_->accepted;
}

std::vector<ConnectionSeen> WebSocketTestServer::connections() const {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  return impl_->seen;
}

bool WebSocketTestServer::wait_until(
    const std::function<bool(const std::vector<ConnectionSeen>&)>& condition,
    std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition(connections())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quillwave::testing

// The one file that includes Beast: it takes long to compile, so nothing else may.
#include "net/websocket_client.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/websocket_url.hpp"

namespace quillwave::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

auto with(error_code& error) {
  return asio::redirect_error(asio::use_awaitable_t<Executor>(), error);
}

}  // namespace

// The socket shared by the two halves, over TCP or over TLS.
class WebSocketStream {
 public:
  virtual ~WebSocketStream() = default;
  virtual Awaitable<error_code> write_text(const std::string& message) = 0;
  virtual Awaitable<error_code> read(beast::flat_buffer& buffer) = 0;
  virtual bool got_text() const = 0;
  virtual std::string close_reason() const = 0;
  virtual bool close_received() const = 0;
  // Closes the socket: pending operations end with an error.
  virtual void close_socket() = 0;
};

namespace {

template <class Layer>
class BeastStream : public WebSocketStream {
 public:
  template <class... Args>
  explicit BeastStream(Args&&... args) : ws(std::forward<Args>(args)...) {
    // A close message ends the stream at once. Beast answers it and then, as a client, reads on
    // until the server closes the TCP connection, so a server that keeps it open would hold the
    // read for as long as it likes. Nothing is read after a close message: receiving stops here,
    // and that wait ends as soon as the answer has gone out.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) return;
      close_received_ = true;
      error_code ignored;
      beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_receive, ignored);
    });
  }

  Awaitable<error_code> write_text(const std::string& message) override {
    error_code error;
    ws.text(true);
    co_await ws.async_write(asio::buffer(message), with(error));
    co_return error;
  }
  Awaitable<error_code> read(beast::flat_buffer& buffer) override {
    error_code error;
    co_await ws.async_read(buffer, with(error));
    co_return error;
  }
  bool got_text() const override { return ws.got_text(); }
  std::string close_reason() const override {
    const auto& reason = ws.reason().reason;
    return std::string(reason.data(), reason.size());
  }
  bool close_received() const override { return close_received_; }
  void close_socket() override {
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  websocket::stream<Layer> ws;

 private:
  bool close_received_ = false;  // set inside a read, on the connection's strand
};

using PlainStream = BeastStream<beast::tcp_stream>;

// The TLS context lives as long as the stream that uses it.
struct TlsContext {
  ssl::context context{ssl::context::tls_client};
};
class TlsStream final : private TlsContext,
                        public BeastStream<beast::ssl_stream<beast::tcp_stream>> {
 public:
  explicit TlsStream(Executor executor)
      : BeastStream(beast::tcp_stream(std::move(executor)), TlsContext::context) {}
  ssl::context& tls() { return TlsContext::context; }
};

std::unexpected<WebSocketConnectError> connection_failed(std::string description) {
  return std::unexpected(
      WebSocketConnectError{WebSocketConnectError::connection, std::move(description)});
}

// Small messages go out at once: an append or the commit must not wait for an acknowledgement.
void no_delay(beast::tcp_stream& stream) {
  error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);
}

std::string error_text(const error_code& error) {
  return error.message();
}

// The opening handshake on a connected stream, with the request's own headers.
template <class Stream>
Awaitable<error_code> handshake(Stream& ws, const WebSocketUrl& url,
                                const WebSocketRequest& request, std::string& declined) {
  ws.set_option(websocket::stream_base::decorator(
      [headers = request.headers](websocket::request_type& upgrade) {
        for (const auto& [name, value] : headers) upgrade.set(name, value);
      }));
  websocket::response_type response;
  error_code error;
  // Named, not a temporary of the co_await expression (the rule in base/awaitable.hpp).
  std::string host = url.host_header();
  co_await ws.async_handshake(response, host, url.target, with(error));
  if (error == websocket::error::upgrade_declined)
    declined =
        fmt::format("HTTP error: {} {}", response.result_int(), std::string(response.reason()));
  co_return error;
}

}  // namespace

Awaitable<Result<void>> WebSocketSender::send_text(std::string message) {
  error_code error = co_await stream_->write_text(message);
  if (error) co_return fail(error_text(error));
  co_return Result<void>{};
}

Awaitable<std::optional<Result<WebSocketMessage>>> WebSocketReceiver::receive() {
  if (ended_) co_return std::nullopt;
  beast::flat_buffer buffer;
  error_code error = co_await stream_->read(buffer);
  // After a close message the read ends in an error, whatever became of the closing handshake
  // (a TLS shutdown the server does not answer, say).
  if (error && (error == websocket::error::closed || stream_->close_received())) {
    ended_ = true;
    co_return WebSocketMessage{WebSocketMessage::close, stream_->close_reason()};
  }
  if (error) {
    ended_ = true;
    co_return fail(error_text(error));
  }
  co_return WebSocketMessage{
      stream_->got_text() ? WebSocketMessage::text : WebSocketMessage::binary,
      beast::buffers_to_string(buffer.data())};
}

void WebSocketCloser::close_now() {
  if (auto stream = stream_.lock()) stream->close_socket();
}

namespace {

using ConnectResult = std::expected<WebSocketConnection, WebSocketConnectError>;

// What the set-up and its time limit share, on the connection's strand.
struct SetUp {
  explicit SetUp(const Executor& executor) : resolver(executor), limit(executor) {}
  tcp::resolver resolver;
  std::shared_ptr<WebSocketStream> stream;  // once there is a socket, for the time limit to close
  asio::steady_timer limit;
  std::optional<ConnectResult> outcome;
  bool timed_out = false;
};

Awaitable<ConnectResult> set_up(std::shared_ptr<SetUp> state, Executor executor, WebSocketUrl url,
                                WebSocketRequest request) {
  // Asio runs each lookup on a resolver thread of its own, never on the caller's.
  error_code error;
  std::string lookup_host = url.bare_host();
  auto endpoints = co_await state->resolver.async_resolve(lookup_host, url.port, with(error));
  if (state->timed_out) co_return connection_failed("timed out");
  if (error)
    co_return connection_failed(
        fmt::format("failed to look up {}: {}", url.host, error_text(error)));

  std::string declined;
  if (url.tls) {
    auto tls = std::make_shared<TlsStream>(executor);
    state->stream = tls;
    tls->tls().set_default_verify_paths(error);
    if (error)
      co_return connection_failed(
          fmt::format("failed to load the trust store: {}", error_text(error)));
    auto& layer = tls->ws.next_layer();
    co_await beast::get_lowest_layer(tls->ws).async_connect(endpoints, with(error));
    if (error) co_return connection_failed(error_text(error));
    no_delay(beast::get_lowest_layer(tls->ws));
    std::string host = url.bare_host();
    if (!SSL_set_tlsext_host_name(layer.native_handle(), host.c_str()))
      co_return connection_failed("failed to set the TLS server name");
    layer.set_verify_mode(ssl::verify_peer);
    layer.set_verify_callback(ssl::host_name_verification(host));
    co_await layer.async_handshake(ssl::stream_base::client, with(error));
    if (error) co_return connection_failed(error_text(error));
    error = co_await handshake(tls->ws, url, request, declined);
  } else {
    auto plain = std::make_shared<PlainStream>(executor);
    state->stream = plain;
    co_await beast::get_lowest_layer(plain->ws).async_connect(endpoints, with(error));
    if (error) co_return connection_failed(error_text(error));
    no_delay(beast::get_lowest_layer(plain->ws));
    error = co_await handshake(plain->ws, url, request, declined);
  }
  if (error) co_return connection_failed(declined.empty() ? error_text(error) : declined);
  std::shared_ptr<WebSocketStream> stream = std::move(state->stream);
  co_return WebSocketConnection{WebSocketSender(stream), WebSocketReceiver(stream),
                                WebSocketCloser(stream)};
}

}  // namespace

Awaitable<ConnectResult> connect_websocket(Executor executor, WebSocketRequest request) {
  auto url = parse_websocket_url(request.url);
  if (!url)
    co_return std::unexpected(
        WebSocketConnectError{WebSocketConnectError::invalid_request, url.error()});
  for (const auto& [name, value] : request.headers)
    if (!is_valid_header_value(value))
      co_return std::unexpected(WebSocketConnectError{
          WebSocketConnectError::invalid_request,
          fmt::format("invalid value for the header `{}`: it holds a control character", name)});

  // The set-up runs beside a timer; whichever ends first decides. A set-up that loses closes
  // its socket, and what it still yields is dropped.
  auto state = std::make_shared<SetUp>(executor);
  state->limit.expires_after(request.set_up_limit);
  auto setting_up = set_up(state, executor, std::move(*url), std::move(request));
  asio::co_spawn(executor, std::move(setting_up),
                 [state](std::exception_ptr failure, ConnectResult result) {
                   if (state->timed_out) return;
                   if (failure)
                     state->outcome = connection_failed("the set-up failed unexpectedly");
                   else
                     state->outcome = std::move(result);
                   state->limit.cancel();
                 });
  if (!state->outcome) {
    error_code ended;  // the time is up, or the set-up's end cancelled the wait
    co_await state->limit.async_wait(with(ended));
  }
  if (!state->outcome) {
    state->timed_out = true;
    state->resolver.cancel();
    if (state->stream) state->stream->close_socket();
    co_return connection_failed("timed out");
  }
  co_return std::move(*state->outcome);
}

}  // namespace quillwave::net

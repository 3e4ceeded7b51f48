// The one file that includes Beast: it takes long to compile, so nothing else may.
#include "net/websocket_client.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstring>
#include <string_view>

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

// The layer under the WebSocket protocol that keeps the answer to the upgrade to its head.
// Beast's handshake reads the answer into a string that reserves the length the head declares
// and, when the first bytes of the body come with the head, even past its own body limit: a
// server declaring a huge body would end the process. So no read ever reaches past the end of
// the head while the head is coming in (what follows it is kept for the next read), and after
// a head that does not switch protocols every read fails: the body of a refusal is never read.
template <class Next>
class UpgradeAnswerGuard {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  template <class... Args>
  explicit UpgradeAnswerGuard(Args&&... args) : next_(std::forward<Args>(args)...) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }

  // The status code and reason of an answer that refused the upgrade, once its head is in.
  const std::optional<std::string>& refusal() const { return refusal_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return asio::async_compose<Handler, void(error_code, std::size_t)>(
        ReadOp{*this, first_room(buffers)}, handler, next_);
  }
  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  static constexpr std::string_view kHeadEnd = "\r\n\r\n";

  // A read may fill its first buffer alone; an empty one would read nothing.
  template <class Buffers>
  static asio::mutable_buffer first_room(const Buffers& buffers) {
    for (auto part = asio::buffer_sequence_begin(buffers);
         part != asio::buffer_sequence_end(buffers); ++part)
      if (asio::mutable_buffer room(*part); room.size() > 0) return room;
    return {};
  }
  static constexpr std::size_t kStatusLineLimit = 256;

  struct ReadOp {
    UpgradeAnswerGuard& guard;
    asio::mutable_buffer target;
    enum { starting, reading, finishing } step = starting;
    error_code result;
    std::size_t taken = 0;

    template <class Self>
    void operator()(Self& self, error_code error = {}, std::size_t got = 0) {
      switch (step) {
        case starting:
          if (guard.refusal_ || !guard.kept_.empty()) {
            // Answered from what is at hand, but never from inside the call that asked.
            if (guard.refusal_)
              result = websocket::error::upgrade_declined;
            else
              taken = guard.take_kept(target);
            step = finishing;
            asio::post(guard.get_executor(), std::move(self));
            return;
          }
          step = reading;
          guard.next_.async_read_some(target, std::move(self));
          return;
        case reading:
          if (!error) got = guard.keep_past_head(static_cast<char*>(target.data()), got);
          self.complete(error, got);
          return;
        case finishing:
          self.complete(result, taken);
          return;
      }
    }
  };

  std::size_t take_kept(asio::mutable_buffer target) {
    std::size_t size = std::min(target.size(), kept_.size());
    std::memcpy(target.data(), kept_.data(), size);
    kept_.erase(0, size);
    return keep_past_head(static_cast<char*>(target.data()), size);
  }

  // Of `size` bytes just read, how many belong to the head; the rest is kept for later reads.
  std::size_t keep_past_head(const char* data, std::size_t size) {
    if (head_done_) return size;
    std::size_t used = 0;
    while (used < size && !head_done_) {
      char c = data[used++];
      if (!status_line_done_) {
        if (c == '\r' || c == '\n')
          status_line_done_ = true;
        else if (status_line_.size() < kStatusLineLimit)
          status_line_ += c;
      }
      matched_ = c == kHeadEnd[matched_] ? matched_ + 1 : (c == '\r' ? 1 : 0);
      if (matched_ == kHeadEnd.size()) end_head();
    }
    kept_.insert(0, data + used, size - used);
    return used;
  }

  // "HTTP/1.1 101 Switching Protocols": what follows the version is the code and the reason.
  void end_head() {
    head_done_ = true;
    std::string_view line = status_line_;
    auto space = line.find(' ');
    std::string_view status = space == line.npos ? "" : line.substr(space + 1);
    if (!status.starts_with("101")) refusal_ = std::string(status);
  }

  Next next_;
  std::string kept_;  // read past the end of the head, for the next reads
  bool head_done_ = false;
  std::string status_line_;
  bool status_line_done_ = false;
  std::size_t matched_ = 0;  // how much of the head's end the last bytes matched
  std::optional<std::string> refusal_;
};

template <class Next>
void teardown(beast::role_type role, UpgradeAnswerGuard<Next>& stream, error_code& error) {
  using websocket::teardown;
  teardown(role, stream.next_layer(), error);
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, UpgradeAnswerGuard<Next>& stream, Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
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

using PlainStream = BeastStream<UpgradeAnswerGuard<beast::tcp_stream>>;

// The TLS context lives as long as the stream that uses it.
struct TlsContext {
  ssl::context context{ssl::context::tls_client};
};
class TlsStream final
    : private TlsContext,
      public BeastStream<UpgradeAnswerGuard<beast::ssl_stream<beast::tcp_stream>>> {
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
  if (const auto& refusal = ws.next_layer().refusal(); error && refusal)
    declined = fmt::format("HTTP error: {}", *refusal);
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
    auto& layer = tls->ws.next_layer().next_layer();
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

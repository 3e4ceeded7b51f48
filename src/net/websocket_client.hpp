#pragma once
// A WebSocket client (RFC 6455) over TCP or TLS, written as coroutines. A connection is split
// into a sending half and a receiving half that two coroutines use side by side; it closes
// when both halves are released, without a close message of its own.
//
// Every operation of one connection runs on the executor it was opened with, which must be a
// strand (or otherwise run one handler at a time): the halves share the socket. The set-up
// (name lookup, TCP, TLS and the opening handshake) has one time limit as a whole; once
// connected, no operation has a time limit. Waiting holds no thread.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/awaitable.hpp"
#include "base/result.hpp"

namespace quillwave::net {

inline constexpr std::chrono::milliseconds kWebSocketSetUpLimit = std::chrono::seconds(10);

struct WebSocketRequest {
  std::string url;                                           // ws:// or wss://
  std::vector<std::pair<std::string, std::string>> headers;  // added to the opening handshake
  // From the start of the name lookup to the server's answer to the upgrade; past it the
  // connection fails with "timed out".
  std::chrono::milliseconds set_up_limit = kWebSocketSetUpLimit;
};

struct WebSocketConnectError {
  enum Kind {
    invalid_request,  // nothing was sent: a bad address or a header value that cannot be sent
    connection,       // name lookup, TCP, TLS or the handshake failed, a refused upgrade included
  };
  Kind kind;
  std::string description;
};

struct WebSocketMessage {
  enum Kind { text, binary, close };
  Kind kind;
  std::string data;  // for a close message, its reason
};

class WebSocketStream;

class WebSocketSender {
 public:
  WebSocketSender() = default;
  explicit WebSocketSender(std::shared_ptr<WebSocketStream> stream) : stream_(std::move(stream)) {}
  // Sends one text message and waits until it is written out.
  Awaitable<Result<void>> send_text(std::string message);

 private:
  std::shared_ptr<WebSocketStream> stream_;
};

class WebSocketReceiver {
 public:
  WebSocketReceiver() = default;
  explicit WebSocketReceiver(std::shared_ptr<WebSocketStream> stream)
      : stream_(std::move(stream)) {}
  // The next message, or a read error, or nothing once the stream has ended; it ends after a
  // close message or a read error. Pings are answered by the client itself.
  Awaitable<std::optional<Result<WebSocketMessage>>> receive();

 private:
  std::shared_ptr<WebSocketStream> stream_;
  bool ended_ = false;
};

// Drops the connection at once, without a close message: what either half waits for fails, and
// so does everything after. It holds the connection only while a half does.
class WebSocketCloser {
 public:
  WebSocketCloser() = default;
  explicit WebSocketCloser(std::weak_ptr<WebSocketStream> stream) : stream_(std::move(stream)) {}
  void close_now();

 private:
  std::weak_ptr<WebSocketStream> stream_;
};

struct WebSocketConnection {
  WebSocketSender sender;
  WebSocketReceiver receiver;
  WebSocketCloser closer;
};

// TLS checks the server's certificate against the system's trust store and its host name.
Awaitable<std::expected<WebSocketConnection, WebSocketConnectError>> connect_websocket(
    Executor executor, WebSocketRequest request);

}  // namespace quillwave::net

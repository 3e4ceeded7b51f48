#pragma once
// A WebSocket server on 127.0.0.1 for tests and benchmarks: every connection runs the same
// script of steps, and what each connection saw (its upgrade request and every message the
// client sent) is kept for inspection. Kept free of Beast, which only its .cpp includes.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillwave::testing {

// A connection as a custom step sees it; each call blocks the step's own thread.
class ScriptedConnection {
 public:
  virtual ~ScriptedConnection() = default;
  virtual void send_text(const std::string& message) = 0;
  // The next text message from the client, or nothing once it has gone.
  virtual std::optional<std::string> read_text() = 0;
};

struct ServerStep {
  enum Kind {
    send_text,    // data as a text message
    send_binary,  // data as a binary message
    send_ping,
    close,       // a close message, then keep reading until the client goes
    close_open,  // a close message, and the TCP connection left open until the client goes
    drop,        // close the TCP connection with no close message
    await_text,  // read until a text message holding data arrives
    custom,      // run the function
  };
  Kind kind;
  std::string data;
  std::function<void(ScriptedConnection&)> run;
};

inline ServerStep send_text(std::string text) {
  return {ServerStep::send_text, std::move(text), {}};
}
inline ServerStep await_text(std::string part) {
  return {ServerStep::await_text, std::move(part), {}};
}

struct ConnectionSeen {
  std::string target;                          // the upgrade request's target
  std::map<std::string, std::string> headers;  // by lower-case name
  std::vector<std::string> messages;           // the client's text messages, in order
  bool ended = false;                          // the client has gone
};

class WebSocketTestServer {
 public:
  struct Options {
    int refuse_with_status = 0;  // answer the upgrade with this HTTP status instead
    bool tls = false;            // wss with a self-signed certificate, which clients must refuse
    std::function<void()> before_upgrade;  // runs once the upgrade is read, before its answer
  };
  explicit WebSocketTestServer(std::vector<ServerStep> script, Options options);
  explicit WebSocketTestServer(std::vector<ServerStep> script)
      : WebSocketTestServer(std::move(script), Options{}) {}
  ~WebSocketTestServer();

  // ws:// or wss:// 127.0.0.1 with the port, the given path and query.
  std::string url(const std::string& target = "/v1/realtime?model=gpt-4o-transcribe") const;

  int tcp_connections() const;  // accepted, whatever happened next
  std::vector<ConnectionSeen> connections() const;
  // Polls until the condition on what the connections saw holds, or the time is up.
  bool wait_until(const std::function<bool(const std::vector<ConnectionSeen>&)>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillwave::testing

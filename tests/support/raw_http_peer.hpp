#pragma once
// A TCP peer on 127.0.0.1 that answers one connection with bytes of its own: once the client's
// request head has arrived it writes each segment of its answer to that head in turn, a short
// pause between them, and then holds the connection until the client goes. For answers no
// proper server would give.
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"

namespace quillwave::testing {

class RawHttpPeer {
 public:
  using Answer = std::function<std::vector<std::string>(const std::string& request_head)>;
  explicit RawHttpPeer(std::vector<std::string> segments)
      : RawHttpPeer([segments](const std::string&) { return segments; }) {}
  explicit RawHttpPeer(Answer answer) : answer_(std::move(answer)) {
    LoopbackListener listener = listen_on_loopback(4, "the raw peer");
    listener_ = listener.socket;
    port_ = listener.port;
    thread_ = std::thread([this] { answer_one(); });
  }
  ~RawHttpPeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  RawHttpPeer(const RawHttpPeer&) = delete;
  RawHttpPeer& operator=(const RawHttpPeer&) = delete;

  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/v1/realtime?model=gpt-4o-transcribe";
  }
  // The client closed the connection after the answer.
  bool client_left() const { return client_left_; }

 private:
  // Waits up to 20 ms for the socket to be readable; false when it is not (yet).
  static bool readable(int socket) {
    pollfd ready{socket, POLLIN, 0};
    return poll(&ready, 1, 20) > 0;
  }

  void answer_one() {
    int connection = -1;
    while (!stop_ && connection < 0)
      if (readable(listener_)) connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string request;
    char chunk[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
      if (!readable(connection)) continue;
      ssize_t got = recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    for (const auto& segment : answer_(request)) {
      send(connection, segment.data(), segment.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (!stop_) {
      if (!readable(connection)) continue;
      if (recv(connection, chunk, sizeof chunk, 0) <= 0) {
        client_left_ = true;
        break;
      }
    }
    close(connection);
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> client_left_{false};
  std::thread thread_;
};

}  // namespace quillwave::testing

#pragma once
// A TCP listener on 127.0.0.1 that accepts every connection and never answers: a stalled
// server, proxy or captive portal as a client meets it. Accepted connections stay open until
// the listener goes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"

namespace quillwave::testing {

class SilentListener {
 public:
  SilentListener() {
    LoopbackListener listener = listen_on_loopback(64, "the silent listener");
    listener_ = listener.socket;
    port_ = listener.port;
    thread_ = std::thread([this] { accept_until_stopped(); });
  }
  ~SilentListener() {
    stop_ = true;
    thread_.join();
    for (int connection : connections_) close(connection);
    close(listener_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& scheme = "ws") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/v1/realtime";
  }
  // Accepted so far, whatever the client did next.
  int accepted() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(connections_.size());
  }
  // Accepted connections that the client has closed since.
  int closed_by_client() const {
    std::lock_guard<std::mutex> hold(mutex_);
    int closed = 0;
    for (int connection : connections_) {
      // What the client sent is read and dropped; then the end of the stream (0) tells that the
      // client has gone, and EAGAIN that it is still there.
      char chunk[4096];
      ssize_t got;
      while ((got = recv(connection, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      }
      if (got == 0) ++closed;
    }
    return closed;
  }

 private:
  void accept_until_stopped() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard<std::mutex> hold(mutex_);
      connections_.push_back(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<int> connections_;
  std::thread thread_;
};

}  // namespace quillwave::testing

#pragma once
// A local HTTP server on 127.0.0.1 for tests of the network clients and their users.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quillwave::testing {

class TestServer {
 public:
  // Port 0 picks a free one; a fixed port may be taken, see bound().
  explicit TestServer(int port = 0) {
    // Pooled client connections keep a server thread waiting for this long at the end.
    server_.set_keep_alive_timeout(1);
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    if (port_ > 0) {
      thread_ = std::thread([this] { server_.listen_after_bind(); });
      while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~TestServer() {
    release();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool bound() const { return port_ > 0; }
  httplib::Server& http() { return server_; }
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  // Handlers that must never answer wait here until the test ends.
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Answers with a body of `offered` bytes of 'x', sent in 64 KiB blocks as the client takes them;
// `sent` counts what has gone out, so a test sees how far the client let the server get.
inline void send_large_body(httplib::Response& response, std::size_t offered,
                            std::atomic<std::size_t>& sent) {
  response.set_chunked_content_provider("text/plain",
                                        [offered, &sent](std::size_t, httplib::DataSink& sink) {
                                          static const std::string block(64 * 1024, 'x');
                                          if (sent >= offered) {
                                            sink.done();
                                            return true;
                                          }
                                          sent += block.size();
                                          return sink.write(block.data(), block.size());
                                        });
}

// A port on which nothing listens: bound for a moment, then closed.
inline int closed_port() {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

}  // namespace quillwave::testing

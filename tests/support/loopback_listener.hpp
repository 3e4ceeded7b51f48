#pragma once
// A listening TCP socket on 127.0.0.1 with a port of the system's choice, for test peers that
// speak bytes no library server would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quillwave::testing {

struct LoopbackListener {
  int socket = -1;
  int port = 0;
};

// Throws when the socket cannot listen, naming `who` in the message.
inline LoopbackListener listen_on_loopback(int backlog, const std::string& who) {
  LoopbackListener listener;
  listener.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener.socket < 0 ||
      ::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener.socket, backlog) != 0 ||
      ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener.socket >= 0) ::close(listener.socket);
    throw std::runtime_error(who + " cannot listen");
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

}  // namespace quillwave::testing

#pragma once
// What a WebSocket connection is opened to, read from a ws:// or wss:// address, and the check
// that a handshake header value can be sent at all.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillwave::net {

struct WebSocketUrl {
  bool tls = false;
  std::string host;  // as written, brackets of an IPv6 address included
  std::string port;  // 443 or 80 when the address names none
  std::string target = "/";

  // The host without the brackets of an IPv6 address, for the name lookup and TLS.
  std::string bare_host() const;
  // The Host header: the host, and the port when it is not the scheme's own.
  std::string host_header() const;
};

Result<WebSocketUrl> parse_websocket_url(std::string_view url);

// False for a value holding a control character other than horizontal tab, or DEL.
bool is_valid_header_value(std::string_view value);

}  // namespace quillwave::net

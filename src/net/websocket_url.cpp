#include "net/websocket_url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillwave::net {

std::string WebSocketUrl::bare_host() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::string WebSocketUrl::host_header() const {
  if (port == (tls ? "443" : "80")) return host;
  return host + ":" + port;
}

Result<WebSocketUrl> parse_websocket_url(std::string_view url) {
  auto invalid = [&](std::string_view why) {
    return fail(fmt::format("invalid WebSocket URL `{}`: {}", url, why));
  };
  WebSocketUrl parsed;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    parsed.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return invalid("the scheme must be ws or wss");
  }
  std::size_t path_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_at);
  if (path_at != std::string_view::npos) {
    std::string_view path = rest.substr(path_at);
    parsed.target = path.starts_with('?') ? fmt::format("/{}", path) : std::string(path);
  }
  if (authority.find('@') != std::string_view::npos)
    return invalid("user information is not taken");
  std::size_t host_end = 0;
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return invalid("an IPv6 address lacks its `]`");
    ++host_end;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  parsed.host = std::string(authority.substr(0, host_end));
  if (parsed.bare_host().empty()) return invalid("no host");
  auto name_character = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  };
  if (!authority.starts_with('[') &&
      !std::all_of(parsed.host.begin(), parsed.host.end(), name_character))
    return invalid("the host holds a character that no host name has");
  std::string_view port = authority.substr(host_end);
  if (port.empty()) {
    parsed.port = parsed.tls ? "443" : "80";
  } else {
    if (port.front() != ':') return invalid("unexpected text after the host");
    port.remove_prefix(1);
    unsigned number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535)
      return invalid("the port must be a number from 1 to 65535");
    parsed.port = std::to_string(number);
  }
  if (parsed.target.find_first_of(" \t\r\n#") != std::string::npos)
    return invalid("the path holds a blank, a line break or a fragment");
  return parsed;
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

}  // namespace quillwave::net

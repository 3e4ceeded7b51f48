#include "realtime/realtime_endpoint.hpp"

#include <arpa/inet.h>

#include <cstdlib>

#include "net/websocket_url.hpp"

namespace quillwave {

namespace {

// Addresses only, and localhost: a name could be made to resolve anywhere.
bool is_loopback(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return host == "localhost";
}

}  // namespace

std::string realtime_endpoint(std::optional<std::string_view> override_url) {
  if (override_url) {
    auto url = net::parse_websocket_url(*override_url);
    if (url && is_loopback(url->bare_host())) return std::string(*override_url);
  }
  return std::string(kRealtimeServiceUrl);
}

const std::string& realtime_endpoint_from_environment() {
  static const std::string endpoint = [] {
    const char* value = std::getenv("QUILLWAVE_TEST_REALTIME_URL");
    return realtime_endpoint(value ? std::optional<std::string_view>(value) : std::nullopt);
  }();
  return endpoint;
}

}  // namespace quillwave

#pragma once
// Where realtime sessions connect: the service's own endpoint, or, for tests of the whole
// program, a WebSocket server on this machine named by QUILLWAVE_TEST_REALTIME_URL.
#include <optional>
#include <string>
#include <string_view>

namespace quillwave {

inline constexpr std::string_view kRealtimeServiceUrl =
    "wss://api.openai.com/v1/realtime?model=gpt-4o-transcribe";

// The override is taken only when it is a ws:// or wss:// address on the loopback interface,
// so that no setting can send the user's key to another machine.
std::string realtime_endpoint(std::optional<std::string_view> override_url);

// Reads QUILLWAVE_TEST_REALTIME_URL once, the first time it is asked.
const std::string& realtime_endpoint_from_environment();

}  // namespace quillwave

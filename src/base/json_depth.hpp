#pragma once
// JSON from outside (the page's messages, store files, a realtime server's events) is read with
// a bound on its nesting: copying and writing a value recurse once per level, so a deeper value
// would overflow the stack.
#include <nlohmann/json.hpp>
#include <string_view>

namespace quillwave {

inline constexpr int kMaxJsonDepth = 128;

// The value text holds, or a discarded value when it is not JSON or has more than
// kMaxJsonDepth arrays and objects inside one another. One pass, in time linear in the text.
nlohmann::json parse_json_within_depth(std::string_view text);

}  // namespace quillwave

#pragma once
// The scripts the core runs in the page: answers to calls, events, and the guard that marks
// the calls of the application's own top frame.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillwave {

// Compact JSON that never throws: invalid UTF-8 in a text is replaced, not fatal.
std::string to_json_text(const nlohmann::json& value);

std::string reply_script(std::uint64_t id, bool ok, const nlohmann::json& value_or_error);
std::string event_script(std::string_view event, const nlohmann::json& payload);
// Several of those as one script. Each runs on its own, as separate scripts would: one that
// throws keeps none of the others from the page.
std::string joined_script(const std::vector<std::string>& scripts);

// The function through which the page posts its calls, set by the guard script.
inline constexpr std::string_view kBridgePosterName = "__QUILLWAVE_POST__";

// Injected at document start into the top frame of the application's own pages only: it defines
// the poster, which prefixes every message for the "ipc" handler with the token that frames of
// other origins cannot read. Messages posted to the handler any other way are dropped.
std::string bridge_guard_script(std::string_view token);

// For the end-to-end tests only: writes the page's visible text to the console, one line
// "[page-text] ..." (its lines joined by " | ") whenever it changes, at most every 30 ms.
std::string page_text_mirror_script();

// A fresh random token for one run.
std::string make_bridge_token();

}  // namespace quillwave

#include "shell/json_depth.hpp"

namespace quillwave {

nlohmann::json parse_json_within_depth(std::string_view text) {
  bool too_deep = false;
  nlohmann::json value = nlohmann::json::parse(
      text,
      [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxJsonDepth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace quillwave

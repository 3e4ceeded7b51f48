#include "shell/event_hub.hpp"

#include <algorithm>
#include <cctype>

namespace quillwave {

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

void EventHub::unlisten(const std::string& event, std::uint64_t handler) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(handler);
  if (found->second.empty()) listeners_.erase(found);
}

bool EventHub::has_listeners(std::string_view event) const {
  auto found = listeners_.find(event);
  return found != listeners_.end() && !found->second.empty();
}

}  // namespace quillwave

#pragma once
// The page's event listeners, by event name. Main thread only; emptied whenever a new document
// replaces the page.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quillwave {

// Event names are made of letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventNameText =
    "only alphanumeric, '-', '/', ':', '_' permitted for event names";

class EventHub {
 public:
  // `on_listen` learns of each listener once it is in place.
  explicit EventHub(std::function<void(const std::string& event)> on_listen = {})
      : on_listen_(std::move(on_listen)) {}
  void listen(const std::string& event, std::uint64_t handler) {
    listeners_[event].insert(handler);
    if (on_listen_) on_listen_(event);
  }
  void unlisten(const std::string& event, std::uint64_t handler);
  void clear() { listeners_.clear(); }
  bool has_listeners(std::string_view event) const;

 private:
  std::function<void(const std::string& event)> on_listen_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace quillwave

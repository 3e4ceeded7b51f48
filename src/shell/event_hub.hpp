#pragma once
// The page's event listeners, by event name, and their delivery. Main thread only; emptied
// whenever a new document replaces the page.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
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
  // Runs the script in the page; `ran` is called once the page has run it (or failed to).
  using RunScript = std::function<void(const std::string& script, std::function<void()> ran)>;
  explicit EventHub(RunScript run_script) : run_script_(std::move(run_script)) {}

  void listen(const std::string& event, std::uint64_t handler) {
    listeners_[event].insert(handler);
  }
  void unlisten(const std::string& event, std::uint64_t handler);
  void clear() { listeners_.clear(); }
  bool has_listeners(std::string_view event) const;

  // Runs the event in the page once when at least one listener of that name is registered;
  // `ran` is called once the page has run it, or at once when nobody listens.
  void deliver(
      std::string_view event, const nlohmann::json& payload, std::function<void()> ran = [] {});

 private:
  RunScript run_script_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace quillwave

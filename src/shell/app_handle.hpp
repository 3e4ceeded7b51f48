#pragma once
// What commands, tasks and callbacks may ask of the running application.
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/event_sink.hpp"
#include "base/result.hpp"
#include "shell/state_registry.hpp"
#include "shell/window.hpp"

namespace quillwave {

class AppHandle : public EventSink {
 public:
  // Runs work on the main thread, after whatever the main loop is doing now.
  virtual void post_to_main(std::function<void()> work) = 0;
  // Runs work on the main thread once the delay has passed; the main loop goes on meanwhile.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  virtual StateRegistry& states() = 0;

  // Main thread only. Null when there is no window with that label (or none at all, as in
  // handles made for tests).
  virtual Window* window(std::string_view) { return nullptr; }
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace quillwave

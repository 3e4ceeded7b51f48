#pragma once
// Where the core's events go: every listener of the page. The domain emits through this alone,
// so it needs nothing of the shell.
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/awaitable.hpp"
#include "base/result.hpp"

namespace quillwave {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends an event to every listener of the page; callable from any thread, never waits on
  // the main loop. A null payload reaches the listeners as null.
  virtual Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Waits, holding no thread, while so many events are still on their way to the page that
  // more would flood it; a producer of many events awaits it before each one.
  virtual Awaitable<void> room_for_event() { co_return; }
};

}  // namespace quillwave

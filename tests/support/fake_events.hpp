#pragma once
// An event sink for unit tests of logic: records every event, or fails each emission on demand.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.hpp"
#include "base/flow_limit.hpp"

namespace quillwave::testing {

// Base is EventSink or an interface derived from it.
template <class Base = EventSink>
class RecordingEvents : public Base {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!emit_error.empty()) return fail(emit_error);
    events_.push_back({std::string(event), payload});
    return {};
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  std::vector<Event> events_named(std::string_view name) {
    std::vector<Event> found;
    for (auto& event : events())
      if (event.name == name) found.push_back(event);
    return found;
  }

  std::string emit_error;  // when set, emit fails with it

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

using FakeEvents = RecordingEvents<>;

// A page that has run only the events the test lets through: each event stays in flight until
// the test marks it done, and a producer that awaits room waits at the limit.
class SlowPage : public FakeEvents {
 public:
  explicit SlowPage(std::size_t limit) : flow(limit) {}
  Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
    flow.add();
    return FakeEvents::emit(event, payload);
  }
  Awaitable<void> room_for_event() override { co_await flow.room(); }

  FlowLimit flow;
};

}  // namespace quillwave::testing

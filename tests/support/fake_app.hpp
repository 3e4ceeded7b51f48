#pragma once
// An application handle for unit tests of logic: records events, runs posted work at once.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/command_call.hpp"

namespace quillwave::testing {

class FakeApp : public AppHandle {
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
  void post_to_main(std::function<void()> work) override { work(); }
  StateRegistry& states() override { return states_; }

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
  StateRegistry states_;
};

// A responder that keeps its one answer for inspection.
struct CapturedReply {
  bool answered = false;
  int answers = 0;
  bool ok = false;
  nlohmann::json body;
};

inline std::shared_ptr<Responder> capture(std::shared_ptr<CapturedReply> into) {
  return std::make_shared<Responder>([into](bool ok, const nlohmann::json& body) {
    into->answered = true;
    ++into->answers;
    into->ok = ok;
    into->body = body;
  });
}

}  // namespace quillwave::testing

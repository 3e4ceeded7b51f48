#pragma once
// An application handle for unit tests of logic: records events, runs posted work at once.
#include <memory>

#include "shell/app_handle.hpp"
#include "shell/command_call.hpp"
#include "support/fake_events.hpp"

namespace quillwave::testing {

class FakeApp : public RecordingEvents<AppHandle> {
 public:
  void post_to_main(std::function<void()> work) override { work(); }
  void post_to_main_after(std::chrono::milliseconds, std::function<void()> work) override {
    work();
  }
  StateRegistry& states() override { return states_; }

 private:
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

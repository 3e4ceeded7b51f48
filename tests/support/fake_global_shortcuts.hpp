#pragma once
// Key grabs for unit tests: records what is grabbed, refuses what it is told to, and lets a
// test press keys through the handler.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace quillwave::testing {

struct FakeGrabs {
  std::vector<Hotkey> grabbed;
  std::vector<Hotkey> refused;  // grabs the "system" refuses
  GlobalShortcuts::Handler handler;

  void press(const Hotkey& hotkey) { handler(hotkey, KeyState::pressed); }
  void release(const Hotkey& hotkey) { handler(hotkey, KeyState::released); }
};

class FakeGlobalShortcuts : public GlobalShortcuts {
 public:
  explicit FakeGlobalShortcuts(std::shared_ptr<FakeGrabs> grabs) : grabs_(std::move(grabs)) {}
  Result<void> grab(const Hotkey& hotkey) override {
    if (std::ranges::find(grabs_->refused, hotkey) != grabs_->refused.end())
      return fail("refused by the system");
    grabs_->grabbed.push_back(hotkey);
    return {};
  }
  Result<void> ungrab(const Hotkey& hotkey) override {
    if (std::erase(grabs_->grabbed, hotkey) == 0) return fail("not grabbed");
    return {};
  }

 private:
  std::shared_ptr<FakeGrabs> grabs_;
};

inline auto fake_grabs_factory(std::shared_ptr<FakeGrabs> grabs) {
  return [grabs](GlobalShortcuts::Handler handler) -> Result<std::unique_ptr<GlobalShortcuts>> {
    grabs->handler = std::move(handler);
    return std::make_unique<FakeGlobalShortcuts>(grabs);
  };
}

}  // namespace quillwave::testing

#pragma once
// System-wide key combinations: grabbed for this program whatever window has the focus.
// Main thread only; events are delivered on the main thread.
#include <functional>
#include <memory>

#include "base/result.hpp"
#include "platform/hotkey.hpp"

namespace quillwave {

enum class KeyState { pressed, released };

class GlobalShortcuts {
 public:
  // One call per press and one per release: a key held down gives no repeated presses.
  using Handler = std::function<void(const Hotkey& hotkey, KeyState state)>;
  virtual ~GlobalShortcuts() = default;
  // Fails when the system refuses the combination, e.g. because another program holds it.
  virtual Result<void> grab(const Hotkey& hotkey) = 0;
  // Fails when the combination is not grabbed by this program.
  virtual Result<void> ungrab(const Hotkey& hotkey) = 0;
};

// The platform's backend (X11 key grabs on the root window); needs the toolkit initialised.
Result<std::unique_ptr<GlobalShortcuts>> make_global_shortcuts(GlobalShortcuts::Handler handler);

}  // namespace quillwave

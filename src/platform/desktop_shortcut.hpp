#pragma once
// One system-wide shortcut that the desktop itself binds for the program, as a Wayland login
// offers it (the global-shortcuts portal), where a key grab of an X11 client reaches no native
// Wayland window. The desktop may ask the user, and it decides the final trigger. Main thread
// only; the outcome and the presses are reported on the main thread.
#include <functional>
#include <memory>
#include <string>

namespace quillwave {

struct ShortcutRequest {
  std::string id;                 // stable across sessions, e.g. "dictation"
  std::string description;        // what the desktop shows beside it
  std::string preferred_trigger;  // in the shortcuts form, e.g. "CTRL+SHIFT+space"
};

struct ShortcutOutcome {
  enum class Kind {
    unavailable,  // the session offers no such service; `text` says what was missing
    bound,        // `text` is the trigger as the desktop describes it (may be empty)
    refused,      // the user declined, or the service failed; `text` says which
  };
  Kind kind;
  std::string text;
  bool reused = false;  // bound by the user in an earlier session, not asked again
};

// Kept for as long as the shortcut is to work: dropping it ends the desktop's session for it.
class DesktopShortcut {
 public:
  virtual ~DesktopShortcut() = default;
};

// Asks the desktop, registered as `app_id` (the id of the installed menu entry) where it wants
// to know who calls. `done` is called once with the outcome, and again with `bound` whenever
// the user gives the shortcut another trigger in the desktop's settings; `pressed` on every
// activation once bound.
std::unique_ptr<DesktopShortcut> bind_desktop_shortcut(std::string app_id, ShortcutRequest request,
                                                       std::function<void(ShortcutOutcome)> done,
                                                       std::function<void()> pressed);

}  // namespace quillwave

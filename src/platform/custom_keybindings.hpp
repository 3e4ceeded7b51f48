#pragma once
// The desktop's own list of custom keyboard shortcuts, each running a command (GNOME's custom
// shortcuts), where the user's binding of `quillwave --toggle` lives when the desktop offers no
// global-shortcuts portal. Any thread, one call at a time.
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quillwave {

struct CustomKeybinding {
  std::string name;
  std::string command;
  std::string binding;  // as the desktop writes it, e.g. "<Control><Shift>space"
};

class CustomKeybindings {
 public:
  virtual ~CustomKeybindings() = default;
  virtual Result<std::vector<CustomKeybinding>> list() = 0;
  // Appended as a new entry; the others are left as they are.
  virtual Result<void> add(const CustomKeybinding& keybinding) = 0;
  // Every entry that runs exactly `command` goes; none is no fault.
  virtual Result<void> remove_command(const std::string& command) = 0;
};

// The platform's backend: GNOME's custom shortcuts through GSettings. Fails when the desktop's
// schema of them is not installed.
Result<std::unique_ptr<CustomKeybindings>> make_custom_keybindings();

}  // namespace quillwave

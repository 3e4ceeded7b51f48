#pragma once
// The hotkey bound to `quillwave --toggle` among GNOME's custom shortcuts, added and removed
// only when the user asks, and never over another entry of the same chord.
#include <string>

#include "platform/custom_keybindings.hpp"
#include "platform/hotkey.hpp"

namespace quillwave {

struct GnomeShortcut {
  enum class Status { absent, added, taken };
  Status status = Status::absent;
  std::string taken_by;  // taken: the name of the entry that has the chord
};

// Whether an entry runs `command`, or else another one has the hotkey's chord.
Result<GnomeShortcut> gnome_shortcut(CustomKeybindings& keybindings, const std::string& command,
                                     const Hotkey& hotkey);
// Adds the entry "Quillwave" unless it is there; fails, writing nothing, when the chord is taken.
Result<GnomeShortcut> add_gnome_shortcut(CustomKeybindings& keybindings, const std::string& command,
                                         const Hotkey& hotkey);
Result<GnomeShortcut> remove_gnome_shortcut(CustomKeybindings& keybindings,
                                            const std::string& command, const Hotkey& hotkey);

// The same chord however a GTK accelerator spells it ("<Primary><Shift>Space" and
// "<Shift><Control>space" are one).
std::string canonical_accelerator(std::string_view accelerator);

}  // namespace quillwave

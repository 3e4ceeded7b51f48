#pragma once
// The hotkey written as the desktops' own settings write a key combination, for a binding the
// user makes there or that the program asks the desktop for.
#include <string>

#include "platform/hotkey.hpp"

namespace quillwave {

// The shortcuts form of the global-shortcuts portal: "CTRL+SHIFT+space".
std::string portal_trigger(const Hotkey& hotkey);
// A GTK accelerator, as GNOME's custom shortcuts hold it: "<Control><Shift>space".
std::string gnome_binding(const Hotkey& hotkey);
// sway's key combination: "Ctrl+Shift+space".
std::string sway_chord(const Hotkey& hotkey);
// Hyprland's modifiers and key: "CTRL SHIFT, space".
std::string hyprland_chord(const Hotkey& hotkey);

// A word for a command line, quoted for a shell when it needs to be.
std::string shell_word(const std::string& word);

}  // namespace quillwave

#pragma once
// The hotkey's text form: modifier names and one key joined by "+", e.g. "Ctrl+Shift+Space".
#include <optional>
#include <string>
#include <string_view>

#include "platform/hotkey.hpp"

namespace quillwave {

inline constexpr Hotkey kDefaultHotkey =
    Hotkey::of(modifier::control | modifier::shift, key_code::space);

// Nothing when the key is not one of "A" to "Z" or "Space". Names are exact and case-sensitive;
// unknown modifier names are ignored.
std::optional<Hotkey> parse_hotkey(std::string_view text);

// The text that names the hotkey to the user, modifiers in the order Ctrl, Alt, Shift, Super;
// parse_hotkey reads it back to the same hotkey.
std::string hotkey_text(const Hotkey& hotkey);

}  // namespace quillwave

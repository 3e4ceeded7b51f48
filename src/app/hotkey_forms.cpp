#include "app/hotkey_forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace quillwave {

namespace {

// The key as an X keysym name, the name every one of these forms uses.
std::string keysym_name(const Hotkey& hotkey) {
  if (hotkey.code >= key_code::key_a && hotkey.code <= key_code::key_z)
    return std::string(1, static_cast<char>('a' + (hotkey.code - key_code::key_a)));
  if (hotkey.code == key_code::escape) return "Escape";
  return "space";
}

struct ModifierNames {
  std::uint32_t modifier;
  std::string_view portal, gnome, sway, hyprland;
};

constexpr std::array<ModifierNames, 4> kModifiers{{
    {modifier::control, "CTRL", "<Control>", "Ctrl", "CTRL"},
    {modifier::alt, "ALT", "<Alt>", "Alt", "ALT"},
    {modifier::shift, "SHIFT", "<Shift>", "Shift", "SHIFT"},
    {modifier::super, "LOGO", "<Super>", "Mod4", "SUPER"},
}};

template <class Name>
std::string joined(const Hotkey& hotkey, Name name, std::string_view separator,
                   std::string_view before_key) {
  std::string text;
  for (const ModifierNames& names : kModifiers)
    if (hotkey.mods & names.modifier) {
      if (!text.empty()) text += separator;
      text += name(names);
    }
  if (!text.empty()) text += before_key;
  return text + keysym_name(hotkey);
}

}  // namespace

std::string portal_trigger(const Hotkey& hotkey) {
  return joined(
      hotkey, [](const ModifierNames& n) { return n.portal; }, "+", "+");
}

std::string gnome_binding(const Hotkey& hotkey) {
  return joined(
      hotkey, [](const ModifierNames& n) { return n.gnome; }, "", "");
}

std::string sway_chord(const Hotkey& hotkey) {
  return joined(
      hotkey, [](const ModifierNames& n) { return n.sway; }, "+", "+");
}

std::string hyprland_chord(const Hotkey& hotkey) {
  if (!hotkey.mods) return ", " + keysym_name(hotkey);
  return joined(
      hotkey, [](const ModifierNames& n) { return n.hyprland; }, " ", ", ");
}

std::string shell_word(const std::string& word) {
  bool plain = !word.empty() && std::ranges::all_of(word, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/._-+:=@%,").contains(c);
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace quillwave

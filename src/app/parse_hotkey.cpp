#include "app/parse_hotkey.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillwave {

namespace {

constexpr std::pair<std::string_view, std::uint32_t> kModifierNames[] = {
    {"Alt", modifier::alt},         {"Option", modifier::alt},  {"Ctrl", modifier::control},
    {"Control", modifier::control}, {"Shift", modifier::shift}, {"Cmd", modifier::meta},
    {"Meta", modifier::meta},       {"Super", modifier::meta},
};

std::optional<std::uint8_t> key_of(std::string_view piece) {
  if (piece == "Space") return key_code::space;
  if (piece.size() == 1 && piece[0] >= 'A' && piece[0] <= 'Z')
    return static_cast<std::uint8_t>(key_code::key_a + (piece[0] - 'A'));
  return std::nullopt;
}

}  // namespace

std::optional<Hotkey> parse_hotkey(std::string_view text) {
  // Split at every "+", keeping empty pieces; nothing is trimmed.
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    pieces.push_back(text.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  auto code = key_of(pieces.back());
  if (!code) return std::nullopt;
  std::uint32_t mods = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
    for (auto [name, bit] : kModifierNames)
      if (pieces[i] == name) mods |= bit;
  return Hotkey::of(mods, *code);
}

std::string hotkey_text(const Hotkey& hotkey) {
  constexpr std::pair<std::uint32_t, std::string_view> kNames[] = {
      {modifier::control, "Ctrl+"},
      {modifier::alt, "Alt+"},
      {modifier::shift, "Shift+"},
      {modifier::super, "Super+"},
  };
  std::string text;
  for (auto [bit, name] : kNames)
    if (hotkey.mods & bit) text += name;
  if (hotkey.code == key_code::space) return text + "Space";
  return text + static_cast<char>('A' + (hotkey.code - key_code::key_a));
}

}  // namespace quillwave

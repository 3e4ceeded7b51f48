#pragma once
// A system-wide key combination, numbered as the shortcut layer numbers keys (the W3C UI
// Events `code` values) and modifiers.
#include <cstdint>

namespace quillwave {

namespace modifier {
inline constexpr std::uint32_t alt = 0x1;
inline constexpr std::uint32_t control = 0x8;
inline constexpr std::uint32_t meta = 0x40;  // never held by a Hotkey: it becomes super
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t super = 0x2000;
}  // namespace modifier

namespace key_code {
inline constexpr std::uint8_t key_a = 19;  // up to key_z, in letter order
inline constexpr std::uint8_t key_z = 44;
inline constexpr std::uint8_t space = 62;
inline constexpr std::uint8_t escape = 114;
}  // namespace key_code

struct Hotkey {
  std::uint32_t mods = 0;
  std::uint8_t code = 0;
  std::uint32_t id = 0;  // mods << 16 | code

  // Meta among the modifiers is held as Super.
  static constexpr Hotkey of(std::uint32_t mods, std::uint8_t code) {
    if (mods & modifier::meta) mods = (mods & ~modifier::meta) | modifier::super;
    return {mods, code, mods << 16 | code};
  }
  friend constexpr bool operator==(const Hotkey&, const Hotkey&) = default;
};

inline constexpr Hotkey kEscapeHotkey = Hotkey::of(0, key_code::escape);

}  // namespace quillwave

#include "platform/linux/paste_chord.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

namespace quillwave {

namespace {

struct Terminal {
  std::string_view wm_class;  // lower case
  PasteChord chord;
};

// WM_CLASS values of the common terminal emulators (either part).
constexpr Terminal kTerminals[] = {
    {"gnome-terminal", PasteChord::control_shift_v},
    {"gnome-terminal-server", PasteChord::control_shift_v},
    {"konsole", PasteChord::control_shift_v},
    {"xfce4-terminal", PasteChord::control_shift_v},
    {"tilix", PasteChord::control_shift_v},
    {"terminator", PasteChord::control_shift_v},
    {"alacritty", PasteChord::control_shift_v},
    {"kitty", PasteChord::control_shift_v},
    {"org.wezfurlong.wezterm", PasteChord::control_shift_v},
    {"st", PasteChord::control_shift_v},
    {"st-256color", PasteChord::control_shift_v},
    {"xterm", PasteChord::shift_insert},
    {"urxvt", PasteChord::shift_insert},
    {"rxvt-unicode", PasteChord::shift_insert},
};

bool same_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(
      text, lower, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

PasteChord paste_chord_for(std::string_view res_name, std::string_view res_class) {
  for (const Terminal& terminal : kTerminals)
    if (same_ignoring_case(res_class, terminal.wm_class) ||
        same_ignoring_case(res_name, terminal.wm_class))
      return terminal.chord;
  return PasteChord::control_v;
}

ChordKeys keys_of(PasteChord chord) {
  static constexpr unsigned long kControlV[] = {XK_Control_L, XK_v};
  static constexpr unsigned long kControlShiftV[] = {XK_Control_L, XK_Shift_L, XK_v};
  static constexpr unsigned long kShiftInsert[] = {XK_Shift_L, XK_Insert};
  switch (chord) {
    case PasteChord::control_shift_v:
      return {"ctrl+shift+v", kControlShiftV};
    case PasteChord::shift_insert:
      return {"shift+Insert", kShiftInsert};
    case PasteChord::control_v:
      break;
  }
  return {"ctrl+v", kControlV};
}

}  // namespace quillwave

#include "platform/linux/paste_chord.hpp"

#include <gtest/gtest.h>

namespace quillwave {
namespace {

TEST(PasteChord, TerminalsAreToldByEitherPartOfTheirWmClass) {
  struct Case {
    const char* name;
    const char* wm_class;
    PasteChord chord;
  };
  const Case cases[] = {
      {"gedit", "Gedit", PasteChord::control_v},
      {"", "", PasteChord::control_v},
      {"gnome-terminal-server", "Gnome-terminal", PasteChord::control_shift_v},
      {"konsole", "konsole", PasteChord::control_shift_v},
      {"xfce4-terminal", "Xfce4-terminal", PasteChord::control_shift_v},
      {"tilix", "Tilix", PasteChord::control_shift_v},
      {"terminator", "Terminator", PasteChord::control_shift_v},
      {"Alacritty", "Alacritty", PasteChord::control_shift_v},
      {"kitty", "kitty", PasteChord::control_shift_v},
      {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteChord::control_shift_v},
      {"st", "st-256color", PasteChord::control_shift_v},
      {"xterm", "XTerm", PasteChord::shift_insert},
      {"urxvt", "URxvt", PasteChord::shift_insert},
      // A name that only starts like a terminal's is no terminal.
      {"stellarium", "Stellarium", PasteChord::control_v},
      {"xterminal-notes", "Notes", PasteChord::control_v},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paste_chord_for(c.name, c.wm_class), c.chord) << c.name << " " << c.wm_class;
}

}  // namespace
}  // namespace quillwave

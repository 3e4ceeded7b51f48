#pragma once
// The key chord that pastes in an X11 window, told by its WM_CLASS. Ctrl+V pastes almost
// everywhere; terminal emulators take Ctrl+V as a literal character and paste on another chord.
#include <span>
#include <string_view>

namespace quillwave {

enum class PasteChord {
  control_v,
  control_shift_v,
  shift_insert,  // pastes the PRIMARY selection, so the text must be there too
};

// res_name and res_class are the two parts of WM_CLASS, compared without regard to case.
PasteChord paste_chord_for(std::string_view res_name, std::string_view res_class);

// The chord's keys: how a message names them, and their X keysyms in the order they are pressed
// (the modifiers, then the key).
struct ChordKeys {
  const char* name;
  std::span<const unsigned long> keysyms;
};
ChordKeys keys_of(PasteChord chord);

}  // namespace quillwave

#pragma once
// Key codes that the keyboard map leaves without keysyms, bound for a while to the keysyms that
// synthetic input needs. A window reads a key event with the keyboard map it has fetched by
// then, so a code is rebound or given back only after a pause that lets the windows read the
// keys sent with it.
#include <X11/Xlib.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillwave {

class SpareKeys {
 public:
  explicit SpareKeys(Display* display);  // reads the keyboard map from the server
  ~SpareKeys();                          // gives every code back
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // Whether the keyboard map had the keysym when this object was made.
  bool on_keyboard(KeySym keysym) const { return on_keyboard_.contains(keysym); }
  bool none_spare() const { return free_.empty() && bound_.empty(); }

  // The code that types the keysym with no modifier, bound now if it is not yet; 0 when every
  // spare code is taken.
  KeyCode bind(KeySym keysym);
  // Gives every code back, after the pause, so that all can be bound anew.
  void release();

 private:
  Display* display_;
  std::unordered_set<KeySym> on_keyboard_;
  std::vector<KeyCode> free_;
  std::unordered_map<KeySym, KeyCode> bound_;
};

}  // namespace quillwave

#pragma once
// Key codes that the keyboard map leaves without keysyms, bound to the keysyms that synthetic
// input needs. A window looks a key event up in the keyboard map it fetches when it reads the
// event, which on a busy machine comes well after the key was sent: a code that changed
// meanwhile would read as another character, or as none. So a code keeps its keysym from one
// dictation to the next, is bound to another one only once it has gone unused for a while, and
// is given back from the main loop once no key has used any code for longer still.
// One set per display, kept with it. Main thread only.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillwave {

class SpareKeys {
 public:
  using Clock = std::chrono::steady_clock;
  // A code is bound to another keysym only when it has gone unused this long (only a text
  // with more different characters than there are spare codes waits for it).
  static constexpr std::chrono::milliseconds kRebindAfter{1000};
  // Every code is given back once no key has used one for this long.
  static constexpr std::chrono::milliseconds kGiveBackAfter{10000};

  // The display's set, made on first use.
  static SpareKeys& of(GdkDisplay* display);

  explicit SpareKeys(Display* display);
  ~SpareKeys();  // gives every code back
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // Reads the keyboard map again, as each injection begins: a layout switch replaces the map,
  // and with it the codes bound before.
  void refresh();

  // Whether the keyboard map has the keysym on a key of its own.
  bool on_keyboard(KeySym keysym) const { return on_keyboard_.contains(keysym); }

  // The code that types the keysym with no modifier, bound now if it is not yet, for a key sent
  // at once; 0 when the map has no spare code.
  KeyCode bind(KeySym keysym);

 private:
  struct Binding {
    KeySym keysym;
    Clock::time_point used;
  };

  void give_back();
  void give_back_when_idle();
  bool still_bound(KeyCode code, KeySym keysym) const;

  Display* display_;
  std::unordered_set<KeySym> on_keyboard_;
  std::vector<KeyCode> free_;
  std::unordered_map<KeyCode, Binding> bound_;
  std::unordered_map<KeySym, KeyCode> code_of_;
  Clock::time_point last_use_{};
  guint give_back_source_ = 0;
};

}  // namespace quillwave

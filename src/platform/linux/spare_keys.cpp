#include "platform/linux/spare_keys.hpp"

#include <unistd.h>

namespace quillwave {

namespace {

// Time for the windows to fetch the map and read the keys before a code changes again.
constexpr useconds_t kSettle = 150000;

}  // namespace

SpareKeys::SpareKeys(Display* display) : display_(display) {
  int low = 0, high = 0, per_keycode = 0;
  XDisplayKeycodes(display, &low, &high);
  KeySym* map =
      XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per_keycode);
  if (!map) return;
  for (int code = low; code <= high; ++code) {
    bool spare = true;
    for (int level = 0; level < per_keycode; ++level)
      if (KeySym keysym = map[(code - low) * per_keycode + level]; keysym != NoSymbol) {
        on_keyboard_.insert(keysym);
        spare = false;
      }
    if (spare) free_.push_back(static_cast<KeyCode>(code));
  }
  XFree(map);
}

SpareKeys::~SpareKeys() {
  release();
}

KeyCode SpareKeys::bind(KeySym keysym) {
  if (auto found = bound_.find(keysym); found != bound_.end()) return found->second;
  if (free_.empty()) return 0;
  KeyCode code = free_.back();
  free_.pop_back();
  // The same keysym on both levels: neither Shift nor Caps Lock turn it into another.
  KeySym both[] = {keysym, keysym};
  XChangeKeyboardMapping(display_, code, 2, both, 1);
  XSync(display_, False);
  bound_.emplace(keysym, code);
  return code;
}

void SpareKeys::release() {
  if (bound_.empty()) return;
  XSync(display_, False);
  usleep(kSettle);
  KeySym none[] = {NoSymbol};
  for (auto [keysym, code] : bound_) {
    XChangeKeyboardMapping(display_, code, 1, none, 1);
    free_.push_back(code);
  }
  bound_.clear();
  XSync(display_, False);
}

}  // namespace quillwave

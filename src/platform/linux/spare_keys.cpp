#include "platform/linux/spare_keys.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <thread>

namespace quillwave {

namespace {

constexpr const char* kDataKey = "quillwave-spare-keys";

// The keysyms of the codes from `low` on, `per_keycode` to a code; freed with XFree.
struct KeyboardMap {
  KeySym* keysyms = nullptr;
  int per_keycode = 0;
  ~KeyboardMap() {
    if (keysyms) XFree(keysyms);
  }
};

}  // namespace

SpareKeys& SpareKeys::of(GdkDisplay* display) {
  auto* keys = static_cast<SpareKeys*>(g_object_get_data(G_OBJECT(display), kDataKey));
  if (!keys) {
    keys = new SpareKeys(GDK_DISPLAY_XDISPLAY(display));
    g_object_set_data_full(G_OBJECT(display), kDataKey, keys,
                           [](gpointer data) { delete static_cast<SpareKeys*>(data); });
  }
  return *keys;
}

SpareKeys::SpareKeys(Display* display) : display_(display) {
  refresh();
}

SpareKeys::~SpareKeys() {
  if (give_back_source_) g_source_remove(give_back_source_);
  give_back();
}

void SpareKeys::refresh() {
  int low = 0, high = 0;
  XDisplayKeycodes(display_, &low, &high);
  KeyboardMap map;
  map.keysyms =
      XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &map.per_keycode);
  on_keyboard_.clear();
  free_.clear();
  if (!map.keysyms) return;
  for (int code = low; code <= high; ++code) {
    const KeySym* levels = map.keysyms + (code - low) * map.per_keycode;
    auto ours = bound_.find(static_cast<KeyCode>(code));
    if (ours != bound_.end()) {
      if (levels[0] == ours->second.keysym) continue;
      code_of_.erase(ours->second.keysym);  // the map was replaced: the code is not ours now
      bound_.erase(ours);
    }
    bool spare = true;
    for (int level = 0; level < map.per_keycode; ++level)
      if (levels[level] != NoSymbol) {
        on_keyboard_.insert(levels[level]);
        spare = false;
      }
    if (spare) free_.push_back(static_cast<KeyCode>(code));
  }
}

KeyCode SpareKeys::bind(KeySym keysym) {
  Clock::time_point now = Clock::now();
  if (auto found = code_of_.find(keysym); found != code_of_.end()) {
    bound_.at(found->second).used = last_use_ = now;
    return found->second;
  }
  KeyCode code = 0;
  if (!free_.empty()) {
    code = free_.back();
    free_.pop_back();
  } else if (!bound_.empty()) {
    // The code used longest ago, once the window has had the time to read its last key.
    auto oldest = std::ranges::min_element(
        bound_, [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    std::this_thread::sleep_until(oldest->second.used + kRebindAfter);
    code = oldest->first;
    code_of_.erase(oldest->second.keysym);
    bound_.erase(oldest);
    now = Clock::now();
  } else {
    return 0;
  }
  // The same keysym on both levels: neither Shift nor Caps Lock turn it into another.
  KeySym both[] = {keysym, keysym};
  XChangeKeyboardMapping(display_, code, 2, both, 1);
  XSync(display_, False);
  bound_.emplace(code, Binding{keysym, now});
  code_of_.emplace(keysym, code);
  last_use_ = now;
  give_back_when_idle();
  return code;
}

// A timer of the main loop that looks again until the codes have been idle long enough.
void SpareKeys::give_back_when_idle() {
  if (give_back_source_) return;
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(last_use_ + kGiveBackAfter - Clock::now());
  give_back_source_ = g_timeout_add(
      static_cast<guint>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)),
      [](gpointer data) -> gboolean {
        auto* keys = static_cast<SpareKeys*>(data);
        keys->give_back_source_ = 0;
        if (Clock::now() - keys->last_use_ >= kGiveBackAfter)
          keys->give_back();
        else
          keys->give_back_when_idle();
        return G_SOURCE_REMOVE;
      },
      this);
}

bool SpareKeys::still_bound(KeyCode code, KeySym keysym) const {
  KeyboardMap map;
  map.keysyms = XGetKeyboardMapping(display_, code, 1, &map.per_keycode);
  return map.keysyms && map.per_keycode > 0 && map.keysyms[0] == keysym;
}

// Only codes that still carry our keysym: a layout switched since may use them for its keys.
void SpareKeys::give_back() {
  if (bound_.empty()) return;
  KeySym none[] = {NoSymbol};
  for (auto [code, binding] : bound_) {
    if (!still_bound(code, binding.keysym)) continue;
    XChangeKeyboardMapping(display_, code, 1, none, 1);
    free_.push_back(code);
  }
  bound_.clear();
  code_of_.clear();
  XSync(display_, False);
}

}  // namespace quillwave

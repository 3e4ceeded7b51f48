// Global shortcuts on X11: passive key grabs on the root window, in every combination of the
// lock modifiers (Caps Lock, Num Lock, Scroll Lock) so that a lock key left on changes nothing,
// and a GDK filter on the root window that turns the grabbed key events into presses and
// releases.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>

#include <vector>

#include "platform/global_shortcuts.hpp"

namespace quillwave {

namespace {

constexpr unsigned kHotkeyMasks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

KeySym keysym_of(std::uint8_t code) {
  if (code >= key_code::key_a && code <= key_code::key_z) return XK_a + (code - key_code::key_a);
  if (code == key_code::space) return XK_space;
  if (code == key_code::escape) return XK_Escape;
  return NoSymbol;
}

// Super is Mod4, as on every common keyboard map.
unsigned x_modifiers(std::uint32_t mods) {
  unsigned mask = 0;
  if (mods & modifier::alt) mask |= Mod1Mask;
  if (mods & modifier::control) mask |= ControlMask;
  if (mods & modifier::shift) mask |= ShiftMask;
  if (mods & modifier::super) mask |= Mod4Mask;
  return mask;
}

// The modifier bit that a lock key sets, or 0 when the keyboard map has none.
unsigned modifier_mask_of(Display* display, KeySym keysym) {
  KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return 0;
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

// Every combination of the lock modifiers, none included.
std::vector<unsigned> lock_variants(Display* display) {
  std::vector<unsigned> locks{LockMask};
  for (KeySym keysym : {XK_Num_Lock, XK_Scroll_Lock})
    if (unsigned mask = modifier_mask_of(display, keysym); mask && !(mask & kHotkeyMasks))
      locks.push_back(mask);
  std::vector<unsigned> variants{0};
  for (unsigned lock : locks) {
    std::size_t count = variants.size();
    for (std::size_t i = 0; i < count; ++i)
      if (!(variants[i] & lock)) variants.push_back(variants[i] | lock);
  }
  return variants;
}

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(Handler handler)
      : handler_(std::move(handler)),
        gdk_display_(gdk_display_get_default()),
        display_(GDK_DISPLAY_XDISPLAY(gdk_display_)),
        root_(gdk_get_default_root_window()) {
    // A held key then repeats as presses only, which the filter drops.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    gdk_window_add_filter(root_, &X11GlobalShortcuts::filter, this);
  }

  ~X11GlobalShortcuts() override {
    gdk_window_remove_filter(root_, &X11GlobalShortcuts::filter, this);
    for (const Grab& grab : grabs_) set_grabs(grab, false);
    XFlush(display_);
  }

  Result<void> grab(const Hotkey& hotkey) override {
    if (find(hotkey)) return fail("the shortcut is already registered");
    KeySym keysym = keysym_of(hotkey.code);
    if (keysym == NoSymbol) return fail(fmt::format("no key for the key code {}", hotkey.code));
    KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode == 0)
      return fail(fmt::format("no key of this keyboard types {}", XKeysymToString(keysym)));
    Grab grab{hotkey, keycode, x_modifiers(hotkey.mods)};
    if (!set_grabs(grab, true)) {
      set_grabs(grab, false);
      return fail("the X server refused the key grab: another application holds this combination");
    }
    grabs_.push_back(grab);
    return {};
  }

  Result<void> ungrab(const Hotkey& hotkey) override {
    Grab* grab = find(hotkey);
    if (!grab) return fail("the shortcut is not registered");
    set_grabs(*grab, false);
    grabs_.erase(grabs_.begin() + (grab - grabs_.data()));
    return {};
  }

 private:
  struct Grab {
    Hotkey hotkey;
    KeyCode keycode;
    unsigned modifiers;
    bool down = false;
  };

  Grab* find(const Hotkey& hotkey) {
    for (Grab& grab : grabs_)
      if (grab.hotkey == hotkey) return &grab;
    return nullptr;
  }

  // Grabs or releases every lock variant; false when the server refused any of them.
  bool set_grabs(const Grab& grab, bool on) {
    Window root = GDK_WINDOW_XID(root_);
    gdk_x11_display_error_trap_push(gdk_display_);
    for (unsigned variant : lock_variants(display_)) {
      if (on)
        XGrabKey(display_, grab.keycode, grab.modifiers | variant, root, False, GrabModeAsync,
                 GrabModeAsync);
      else
        XUngrabKey(display_, grab.keycode, grab.modifiers | variant, root);
    }
    XSync(display_, False);
    return gdk_x11_display_error_trap_pop(gdk_display_) == 0;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11GlobalShortcuts*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type == KeyPress) return self->on_press(event->xkey);
    if (event->type == KeyRelease) return self->on_release(event->xkey);
    return GDK_FILTER_CONTINUE;
  }

  GdkFilterReturn on_press(const XKeyEvent& key) {
    for (Grab& grab : grabs_) {
      if (grab.keycode != key.keycode || (key.state & kHotkeyMasks) != grab.modifiers) continue;
      if (grab.down) return GDK_FILTER_REMOVE;  // auto-repeat of a held key
      grab.down = true;
      Hotkey hotkey = grab.hotkey;  // the handler may change the grabs
      handler_(hotkey, KeyState::pressed);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  // Matched by key code alone: the modifiers may have been let go first.
  GdkFilterReturn on_release(const XKeyEvent& key) {
    for (Grab& grab : grabs_) {
      if (grab.keycode != key.keycode || !grab.down) continue;
      grab.down = false;
      Hotkey hotkey = grab.hotkey;
      handler_(hotkey, KeyState::released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  Handler handler_;
  GdkDisplay* gdk_display_;
  Display* display_;
  GdkWindow* root_;
  std::vector<Grab> grabs_;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> make_global_shortcuts(GlobalShortcuts::Handler handler) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global shortcuts need an X11 display");
  return std::make_unique<X11GlobalShortcuts>(std::move(handler));
}

}  // namespace quillwave

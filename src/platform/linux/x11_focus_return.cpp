// The focus given back on X11. With a window manager that keeps the active window, the window
// noted is the active one, which the manager announces on the root window at every change, and
// the focus goes back through its _NET_ACTIVE_WINDOW request; without one, the window noted is
// the X input focus, and XSetInputFocus gives it back.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/focus_return.hpp"
#include "platform/linux/x11_focus.hpp"

namespace quillwave {

namespace {

// EWMH's source indication of a request made for the user (as a taskbar makes it): the manager
// does not refuse it as an application's attempt to steal the focus.
constexpr long kOnTheUsersBehalf = 2;

class X11FocusReturn : public FocusReturn {
 public:
  explicit X11FocusReturn(GdkDisplay* display)
      : display_(display),
        root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
        active_atom_(gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW")) {
    gdk_window_set_events(
        root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, &X11FocusReturn::on_root_event, this);
    note_focus();
  }
  ~X11FocusReturn() override {
    gdk_window_remove_filter(root_, &X11FocusReturn::on_root_event, this);
  }
  X11FocusReturn(const X11FocusReturn&) = delete;
  X11FocusReturn& operator=(const X11FocusReturn&) = delete;

  void note_focus() override {
    Window focus = None;
    if (auto active = active_window(display_)) {
      focus = *active;
    } else {
      int revert_to = 0;
      XGetInputFocus(xdisplay(), &focus, &revert_to);
    }
    if (focus == None || focus == PointerRoot || focus == GDK_WINDOW_XID(root_) ||
        is_own_window(display_, focus))
      return;
    noted_ = focus;
  }

  bool own_window_focused() override { return own_window_has_focus(display_); }

  Result<void> give_back() override {
    if (noted_ == None) return fail("no other window had the keyboard focus before");
    Display* display = xdisplay();
    gdk_x11_display_error_trap_push(display_);
    XWindowAttributes attributes{};
    const bool exists = XGetWindowAttributes(display, noted_, &attributes) != 0;
    if (exists && active_window(display_)) {
      XEvent request{};
      request.xclient.type = ClientMessage;
      request.xclient.window = noted_;
      request.xclient.message_type = active_atom_;
      request.xclient.format = 32;
      request.xclient.data.l[0] = kOnTheUsersBehalf;
      request.xclient.data.l[1] = static_cast<long>(gdk_x11_display_get_user_time(display_));
      XSendEvent(display, GDK_WINDOW_XID(root_), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &request);
    } else if (exists) {
      XSetInputFocus(display, noted_, RevertToParent, CurrentTime);
    }
    const gint error = gdk_x11_display_error_trap_pop(display_);  // waits for the server
    if (!exists) {
      noted_ = None;
      return fail("the window that had the keyboard focus is gone");
    }
    if (error != 0) return fail("the window that had the keyboard focus cannot take it");
    return {};
  }

 private:
  Display* xdisplay() const { return GDK_DISPLAY_XDISPLAY(display_); }

  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* event = static_cast<XEvent*>(xevent);
    auto* focus = static_cast<X11FocusReturn*>(self);
    if (event->type == PropertyNotify && event->xproperty.atom == focus->active_atom_)
      focus->note_focus();
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  GdkWindow* root_;
  Atom active_atom_;
  Window noted_ = None;
};

// Another display server's windows are out of reach: nothing is noted or given back.
class NoFocusReturn : public FocusReturn {
 public:
  void note_focus() override {}
  bool own_window_focused() override { return false; }
  Result<void> give_back() override { return fail("the display is not an X11 display"); }
};

}  // namespace

std::unique_ptr<FocusReturn> make_focus_return() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::make_unique<NoFocusReturn>();
  return std::make_unique<X11FocusReturn>(display);
}

}  // namespace quillwave

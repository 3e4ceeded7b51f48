#include "key_grab_holder.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillwave::testing {

KeyGrabHolder::KeyGrabHolder() : display_(XOpenDisplay(nullptr)) {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  XGrabKey(display, XKeysymToKeycode(display, XK_space), ControlMask | ShiftMask,
           DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
}

KeyGrabHolder::~KeyGrabHolder() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace quillwave::testing

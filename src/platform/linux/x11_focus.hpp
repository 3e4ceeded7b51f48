#pragma once
// Whether key events sent now reach an X11 window. On a Wayland login the program runs through
// Xwayland, and while a native Wayland window has the focus no X11 window has it: the keys
// would go nowhere.
#include <gdk/gdk.h>

namespace quillwave {

// False when the X server's input focus is none, or when the window manager keeps the active
// window (_NET_ACTIVE_WINDOW) and names none; true otherwise, also without a window manager,
// where the focus may follow the pointer. The display is an X11 one.
bool x11_window_has_focus(GdkDisplay* display);

// True when the X input focus is in a window of this process (its toplevel or a window inside
// it): keys sent now would type into the program's own page.
bool own_window_has_focus(GdkDisplay* display);

}  // namespace quillwave

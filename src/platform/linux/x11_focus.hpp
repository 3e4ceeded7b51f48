#pragma once
// Whether key events sent now reach an X11 window. On a Wayland login the program runs through
// Xwayland, and while a native Wayland window has the focus no X11 window has it: the keys
// would go nowhere.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <optional>

namespace quillwave {

// False when the X server's input focus is none, or when the window manager keeps the active
// window (_NET_ACTIVE_WINDOW) and names none; true otherwise, also without a window manager,
// where the focus may follow the pointer. The display is an X11 one.
bool x11_window_has_focus(GdkDisplay* display);

// True when the X input focus is in a window of this process (its toplevel or a window inside
// it): keys sent now would type into the program's own page.
bool own_window_has_focus(GdkDisplay* display);

// True when the window is one of this process's or inside one of them.
bool is_own_window(GdkDisplay* display, Window window);

// The window manager's active window (_NET_ACTIVE_WINDOW), None when it names none; nothing
// when no running manager keeps one (or it has not set it yet).
std::optional<Window> active_window(GdkDisplay* display);

}  // namespace quillwave

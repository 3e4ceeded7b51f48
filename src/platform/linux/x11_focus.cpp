#include "platform/linux/x11_focus.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <optional>
#include <vector>

namespace quillwave {

namespace {

// The values of a window's property of 32-bit items (windows or atoms), or nothing when the
// window has no such property.
std::optional<std::vector<unsigned long>> property_items(Display* display, Window window,
                                                         const char* name, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                         &actual_type, &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<unsigned long>> items;
  if (actual_type == type && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    items.emplace(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// The window manager's check window, as EWMH lets a client find a manager that is running (a
// stale property of one that has ended names a window that is gone or does not point back).
bool window_manager_runs(Display* display, Window root) {
  auto check = property_items(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!check || check->size() != 1) return false;
  auto back = property_items(display, (*check)[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return back && back->size() == 1 && (*back)[0] == (*check)[0];
}

bool keeps_active_window(Display* display, Window root) {
  auto supported = property_items(display, root, "_NET_SUPPORTED", XA_ATOM);
  if (!supported) return false;
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  for (unsigned long atom : *supported)
    if (atom == active) return true;
  return false;
}

}  // namespace

bool x11_window_has_focus(GdkDisplay* gdk_display) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(display, &focus, &revert_to);
  if (focus == None) return false;
  Window root = DefaultRootWindow(display);
  gdk_x11_display_error_trap_push(gdk_display);  // the manager's check window may be gone
  bool named = true;
  if (window_manager_runs(display, root) && keeps_active_window(display, root)) {
    // A manager that has not set it yet says nothing; one that names no window means it.
    auto active = property_items(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    named = !active || (!active->empty() && (*active)[0] != None);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return named;
}

bool own_window_has_focus(GdkDisplay* gdk_display) {
  Window window = None;
  int revert_to = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(gdk_display), &window, &revert_to);
  return is_own_window(gdk_display, window);
}

std::optional<Window> active_window(GdkDisplay* gdk_display) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window root = DefaultRootWindow(display);
  gdk_x11_display_error_trap_push(gdk_display);  // the manager's check window may be gone
  std::optional<Window> active;
  if (window_manager_runs(display, root) && keeps_active_window(display, root))
    if (auto named = property_items(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW))
      active = named->empty() ? None : (*named)[0];
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return active;
}

bool is_own_window(GdkDisplay* gdk_display, Window window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window root = DefaultRootWindow(display);  // which GDK knows too
  gdk_x11_display_error_trap_push(gdk_display);    // the window may be gone meanwhile
  bool own = false;
  // GTK gives the focus to a child of its toplevel that it does not wrap: the ancestors count.
  while (window != None && window != PointerRoot && window != root && !own) {
    own = gdk_x11_window_lookup_for_display(gdk_display, window) != nullptr;
    Window top = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &top, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return own;
}

}  // namespace quillwave

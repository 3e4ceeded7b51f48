// The focus given back on a display without a window manager: a window of another client has
// the focus, the program's window takes it, and the focus goes back by XSetInputFocus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "platform/focus_return.hpp"

// After the test framework, whose names X11's macros would otherwise replace.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quillwave {
namespace {

using namespace std::chrono_literals;

// The window the user types in: a window of another X client.
class OtherClientWindow {
 public:
  OtherClientWindow() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~OtherClientWindow() { XCloseDisplay(display_); }
  ::Window id() const { return window_; }
  void focus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  void destroy() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }

 private:
  Display* display_;
  ::Window window_;
};

::Window input_focus() {
  ::Window focus = None;
  int revert_to = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), &focus, &revert_to);
  return focus;
}

// Until the window is viewable (a map without a window manager takes a round trip or two).
void turn_until_mapped(GtkWidget* window) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!gtk_widget_get_mapped(window) && std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  gdk_display_sync(gdk_display_get_default());
}

TEST(FocusReturnDesktop, TheFocusGoesBackToTheWindowTheUserWasIn) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
  OtherClientWindow other;
  other.focus();
  auto focus = make_focus_return();
  EXPECT_FALSE(focus->own_window_focused());

  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(own);
  turn_until_mapped(own);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  auto take_focus = [&] {
    XSetInputFocus(display, GDK_WINDOW_XID(gtk_widget_get_window(own)), RevertToParent,
                   CurrentTime);
    XSync(display, False);
  };

  // Noted where the bar shows; the program's window then takes the focus (a click on it).
  focus->note_focus();
  take_focus();
  EXPECT_TRUE(focus->own_window_focused());
  focus->note_focus();  // the program's own window is never noted
  ASSERT_TRUE(focus->give_back());
  EXPECT_FALSE(focus->own_window_focused());
  EXPECT_EQ(input_focus(), other.id());

  // The window has gone meanwhile: nothing to give the focus to.
  take_focus();
  other.destroy();
  auto gone = focus->give_back();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the window that had the keyboard focus is gone");
  EXPECT_TRUE(focus->own_window_focused());
  gtk_widget_destroy(own);
}

}  // namespace
}  // namespace quillwave

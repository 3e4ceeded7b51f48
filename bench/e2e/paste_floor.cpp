// The paste in the floor of the stop-to-paste figure: what any program pays to paste a text
// into another window on X. For each line read from standard input it takes the CLIPBOARD with
// that text and sends Ctrl+V through XTest to the window that has the focus, as a bare GTK
// program would, and writes back the CLOCK_MONOTONIC seconds at which it began; the benchmark
// reads when the text arrived in the target. It keeps serving the clipboard meanwhile.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

void send_paste_chord(Display* display) {
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode v = XKeysymToKeycode(display, XK_v);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, v, True, CurrentTime);
  XTestFakeKeyEvent(display, v, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XFlush(display);
}

gboolean on_line(GIOChannel* input, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(input, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string text(line, length);
  g_free(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const auto began = std::chrono::steady_clock::now().time_since_epoch();
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                         static_cast<gint>(text.size()));
  send_paste_chord(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()));
  std::printf("%.6f\n", std::chrono::duration<double>(began).count());
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}

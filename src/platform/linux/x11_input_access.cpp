// On X11 synthetic input needs no permission: any client of the display may send it when the
// server offers the XTest extension.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>

#include "platform/input_access.hpp"

namespace quillwave {

bool can_send_synthetic_input() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(GDK_DISPLAY_XDISPLAY(display), &event_base, &error_base, &major,
                             &minor);
}

// The accessibility pane of whichever desktop's settings program is installed.
Result<void> open_accessibility_settings() {
  static const char* const kSettings[][3] = {
      {"gnome-control-center", "universal-access", nullptr},
      {"systemsettings", "kcm_access", nullptr},
      {"xfce4-accessibility-settings", nullptr, nullptr},
      {"mate-at-properties", nullptr, nullptr},
  };
  for (const auto& command : kSettings) {
    gchar* program = g_find_program_in_path(command[0]);
    if (!program) continue;
    g_free(program);
    // Not waited for; GLib's double fork leaves no child to reap. Standard streams inherited.
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(command), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                       nullptr, nullptr, &error)) {
      std::string text = fmt::format("Failed to start {}: {}", command[0], error->message);
      g_error_free(error);
      return fail(std::move(text));
    }
    return {};
  }
  return fail("No settings program found for accessibility");
}

}  // namespace quillwave

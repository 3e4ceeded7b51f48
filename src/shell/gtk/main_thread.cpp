#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <exception>
#include <string>

#include "base/log.hpp"

namespace quillwave::gtk {

void post_to_main_loop(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& error) {
          log_line(std::string("main-thread work failed: ") + error.what());
        }
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace quillwave::gtk

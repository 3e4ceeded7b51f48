#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <exception>
#include <string>

#include "base/log.hpp"

namespace quillwave::gtk {

namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
  try {
    (*static_cast<Job*>(data))();
  } catch (const std::exception& error) {
    log_line(std::string("main-thread work failed: ") + error.what());
  }
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) {
  delete static_cast<Job*>(data);
}

}  // namespace

void post_to_main_loop(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new Job(std::move(work)), delete_job);
}

void post_to_main_loop_first(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_HIGH, run_job, new Job(std::move(work)), delete_job);
}

void post_to_main_loop_after(std::chrono::milliseconds delay, std::function<void()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_job,
                     new Job(std::move(work)), delete_job);
}

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace quillwave::gtk

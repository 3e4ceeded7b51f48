#include "shell/gtk/stale_tooltip.hpp"

namespace quillwave::gtk {

namespace {

struct TooltipGuard {
  int width = -1;
  int height = -1;
  bool stale = false;
};

void on_size_allocate(GtkWidget* view, GdkRectangle* allocation, gpointer data) {
  auto* guard = static_cast<TooltipGuard*>(data);
  bool resized = guard->width >= 0 &&
                 (allocation->width != guard->width || allocation->height != guard->height);
  guard->width = allocation->width;
  guard->height = allocation->height;
  if (!resized) return;
  guard->stale = true;
  gtk_widget_trigger_tooltip_query(view);  // a tooltip on screen is asked for again, and goes
}

// Connected before the web view's own handler, which would answer with the old element's text.
gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  if (!static_cast<TooltipGuard*>(data)->stale) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer data) {
  static_cast<TooltipGuard*>(data)->stale = false;
  return FALSE;  // the web view handles the motion as ever
}

}  // namespace

void drop_tooltips_on_resize(GtkWidget* view) {
  auto* guard = new TooltipGuard;
  g_object_set_data_full(G_OBJECT(view), "quillwave-tooltip-guard", guard,
                         [](gpointer guard) { delete static_cast<TooltipGuard*>(guard); });
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_size_allocate), guard);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), guard);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), guard);
}

}  // namespace quillwave::gtk

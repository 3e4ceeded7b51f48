#include "shell/gtk/gtk_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "shell/gtk/sized_bin.hpp"

namespace quillwave::gtk {

namespace {

MonitorInfo describe(GdkMonitor* monitor) {
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{model ? model : "",
                     {area.x * scale, area.y * scale},
                     {area.width * scale, area.height * scale},
                     {work.x * scale, work.y * scale},
                     {work.width * scale, work.height * scale},
                     static_cast<double>(scale)};
}

GdkPixbuf* icon_pixbuf(const RgbaImage& icon) {
  if (icon.rgba.empty() || icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// GTK marks an unfocusable window in its input hint alone and keeps offering WM_TAKE_FOCUS,
// which makes it a window that takes the focus itself when given it (ICCCM's "globally
// active" model): sway then gives it the focus. Without WM_TAKE_FOCUS, an unfocusable window
// is one that never takes input, and window managers leave the focus where it is.
void offer_take_focus(GdkWindow* gdk_window, bool offer) {
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  ::Window window = GDK_WINDOW_XID(gdk_window);
  Atom take_focus = gdk_x11_get_xatom_by_name_for_display(gdk_display, "WM_TAKE_FOCUS");
  Atom* listed = nullptr;
  int count = 0;
  std::vector<Atom> protocols;
  if (XGetWMProtocols(display, window, &listed, &count)) {
    protocols.assign(listed, listed + count);
    XFree(listed);
  }
  std::erase(protocols, take_focus);
  if (offer) protocols.push_back(take_focus);
  XSetWMProtocols(display, window, protocols.data(), static_cast<int>(protocols.size()));
}

}  // namespace

GtkShellWindow::GtkShellWindow(const WindowConfig& config, const RgbaImage& icon,
                               GtkWidget* content)
    : label_(config.label),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      frame_(sized_bin_new()),
      content_(content),
      always_on_top_(config.always_on_top),
      maximizable_(config.maximizable),
      minimizable_(config.minimizable) {
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus && config.focusable);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (GdkPixbuf* pixbuf = icon_pixbuf(icon)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  if (config.transparent) {
    // Only what the page paints is visible: an RGBA visual and no window background.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  gtk_container_add(GTK_CONTAINER(frame_), content_);
  gtk_container_add(GTK_CONTAINER(window_), frame_);
  gtk_window_set_resizable(window, config.resizable);
  fix_size(static_cast<int>(std::lround(config.width)),
           static_cast<int>(std::lround(config.height)));
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show(content_);
  gtk_widget_show(frame_);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkShellWindow::on_configure), this);
  // Before the content's own handler, which takes the press.
  g_signal_connect(content_, "button-press-event", G_CALLBACK(&GtkShellWindow::on_press), this);
  gtk_widget_realize(window_);
  offer_take_focus(gtk_widget_get_window(window_), config.focusable);
  if (config.center) center();
  if (config.visible) show();
}

GtkShellWindow::~GtkShellWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// A window the user may not resize keeps the size its content asks for, so the frame around
// the content asks for exactly the size, smaller or larger than before; a resizable one only
// starts at it.
void GtkShellWindow::fix_size(int width, int height) {
  GtkWindow* window = GTK_WINDOW(window_);
  width_ = width;
  height_ = height;
  if (gtk_window_get_resizable(window))
    sized_bin_set_size(frame_, -1, -1);
  else
    sized_bin_set_size(frame_, width, height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Only the user changes the size of a resizable window; a fixed one has the size it was given
  // (a configure event may still report the size from before).
  if (!gtk_window_get_resizable(GTK_WINDOW(window->window_))) return FALSE;
  window->width_ = event->width;
  window->height_ = event->height;
  return FALSE;
}

// A press on a window shown without the focus gives it the focus, as a click does on any
// window: the page's own keys (Escape among them) then reach it. The window manager decided on
// the press before the window took input again, so the window asks for the focus itself.
gboolean GtkShellWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (gtk_window_get_accept_focus(GTK_WINDOW(window->window_))) return FALSE;
  window->set_focusable(true);
  gtk_window_present_with_time(GTK_WINDOW(window->window_), event->time);
  return FALSE;
}

Result<void> GtkShellWindow::set_size(double logical_width, double logical_height) {
  // X sizes are 16-bit; anything larger (or not a number) would end the process in Xlib.
  constexpr double kLargest = 32767;
  if (!(logical_width >= 1 && logical_height >= 1 && logical_width <= kLargest &&
        logical_height <= kLargest))
    return fail("window size must be from 1 x 1 to 32767 x 32767");
  fix_size(static_cast<int>(std::lround(logical_width)),
           static_cast<int>(std::lround(logical_height)));
  return {};
}

Result<void> GtkShellWindow::center() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return fail("window is not realized");
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
  if (!monitor) return fail("window is on no monitor");
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  gtk_window_move(GTK_WINDOW(window_), work.x + (work.width - width_) / 2,
                  work.y + (work.height - height_) / 2);
  return {};
}

Result<void> GtkShellWindow::show() {
  gtk_widget_show(window_);
  return {};
}

Result<void> GtkShellWindow::hide() {
  gtk_widget_hide(window_);
  return {};
}

// Asked for, the focus is taken also by a window that was made unfocusable.
Result<void> GtkShellWindow::set_focus() {
  set_focusable(true);
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkShellWindow::set_resizable(bool resizable) {
  gtk_window_set_resizable(GTK_WINDOW(window_), resizable);
  fix_size(width_, height_);
  return {};
}

Result<void> GtkShellWindow::start_dragging() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag the window with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
  return {};
}

Result<void> GtkShellWindow::set_always_on_top(bool on_top) {
  always_on_top_ = on_top;
  gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
  return {};
}

Result<void> GtkShellWindow::set_focusable(bool focusable) {
  gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable);
  offer_take_focus(gtk_widget_get_window(window_), focusable);
  return {};
}

Result<void> GtkShellWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkShellWindow::toggle_maximize() {
  if (!gtk_window_get_resizable(GTK_WINDOW(window_)) || !maximizable_) return {};
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

WindowState GtkShellWindow::state() {
  GtkWindow* window = GTK_WINDOW(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  int scale = gtk_widget_get_scale_factor(window_);
  GdkWindowState flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  WindowState state;
  state.visible = gtk_widget_get_visible(window_);
  state.focused = gtk_window_is_active(window);
  state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
  state.resizable = gtk_window_get_resizable(window);
  state.decorated = gtk_window_get_decorated(window);
  state.always_on_top = always_on_top_;
  state.closable = gtk_window_get_deletable(window);
  state.maximizable = maximizable_;
  state.minimizable = minimizable_;
  state.enabled = gtk_widget_get_sensitive(window_);
  state.scale_factor = scale;
  state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  state.inner_size = {width_ * scale, height_ * scale};
  state.outer_size = state.inner_size;
  if (gdk_window) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    state.inner_position = {x * scale, y * scale};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    state.outer_position = {frame.x * scale, frame.y * scale};
    state.outer_size = {frame.width * scale, frame.height * scale};
  }
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme, nullptr);
  state.dark_theme = prefer_dark || (theme && std::strstr(theme, "-dark"));
  g_free(theme);
  return state;
}

std::vector<MonitorInfo> GtkShellWindow::monitors() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  std::vector<MonitorInfo> list;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(describe(gdk_display_get_monitor(display, i)));
  return list;
}

std::optional<MonitorInfo> GtkShellWindow::current_monitor() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<MonitorInfo> GtkShellWindow::primary_monitor() {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<MonitorInfo> GtkShellWindow::monitor_at(int x, int y) {
  GdkDisplay* display = gtk_widget_get_display(window_);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    MonitorInfo info = describe(gdk_display_get_monitor(display, i));
    if (x >= info.position.x && x < info.position.x + info.size.width && y >= info.position.y &&
        y < info.position.y + info.size.height)
      return info;
  }
  return std::nullopt;
}

PhysicalPosition GtkShellWindow::cursor_position() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  int scale = gtk_widget_get_scale_factor(window_);
  return {x * scale, y * scale};
}

}  // namespace quillwave::gtk

#pragma once
// A window of the shell on GTK 3: the top-level window that holds the page's web view. Main
// thread only, like every GTK object.
#include <gtk/gtk.h>

#include <string>

#include "shell/manifest.hpp"
#include "shell/window.hpp"

namespace quillwave::gtk {

class GtkShellWindow : public Window {
 public:
  // Creates the window (realized, not shown) around the content widget.
  GtkShellWindow(const WindowConfig& config, const RgbaImage& icon, GtkWidget* content);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  GtkWidget* widget() const { return window_; }

  std::string_view label() const override { return label_; }
  Result<void> set_size(double logical_width, double logical_height) override;
  Result<void> center() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> set_resizable(bool resizable) override;
  Result<void> start_dragging() override;
  Result<void> set_always_on_top(bool on_top) override;
  Result<void> set_focusable(bool focusable) override;
  Result<void> unminimize() override;
  Result<void> toggle_maximize() override;

  WindowState state() override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<MonitorInfo> current_monitor() override;
  std::optional<MonitorInfo> primary_monitor() override;
  std::optional<MonitorInfo> monitor_at(int x, int y) override;
  PhysicalPosition cursor_position() override;

 private:
  void fix_size(int width, int height);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);

  std::string label_;
  GtkWidget* window_;
  GtkWidget* frame_;  // between the window and the content: the size the window asks for
  GtkWidget* content_;
  bool always_on_top_;
  bool maximizable_;
  bool minimizable_;
  // The size last asked for or reported by the window system; GTK applies a new size only at
  // its next layout, which a hidden window does not have.
  int width_ = 0;
  int height_ = 0;
};

}  // namespace quillwave::gtk

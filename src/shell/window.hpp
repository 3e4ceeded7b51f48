#pragma once
// The operations the shell offers on one of its windows; called on the main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quillwave {

struct PhysicalPosition {
  int x = 0;
  int y = 0;
};
struct PhysicalSize {
  int width = 0;
  int height = 0;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1;
};

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool resizable = false;
  bool decorated = false;
  bool always_on_top = false;
  bool closable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool enabled = false;
  bool dark_theme = false;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1;
  std::string title;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;

  virtual Result<void> set_size(double logical_width, double logical_height) = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  // To the front with the keyboard focus; a window made unfocusable accepts the focus again.
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_resizable(bool resizable) = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> set_always_on_top(bool on_top) = 0;
  virtual Result<void> set_focusable(bool focusable) = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> toggle_maximize() = 0;

  virtual WindowState state() = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> current_monitor() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::optional<MonitorInfo> monitor_at(int x, int y) = 0;
  virtual PhysicalPosition cursor_position() = 0;
};

}  // namespace quillwave

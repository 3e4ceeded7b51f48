#include "shell/window_plugin.hpp"

#include <fmt/format.h>

#include <map>

#include "shell/args.hpp"

namespace quillwave {

namespace {

using nlohmann::json;

json to_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}
json to_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}
json to_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"position", to_json(monitor->position)},
          {"size", to_json(monitor->size)},
          {"workArea",
           {{"position", to_json(monitor->work_position)}, {"size", to_json(monitor->work_size)}}},
          {"scaleFactor", monitor->scale_factor}};
}

struct LogicalSize {
  double width;
  double height;
};

// Physical sizes are turned into logical ones with the window's scale factor.
Result<LogicalSize> read_size(const Args& args, double scale_factor) {
  auto value = args.value("value");
  if (!value) return fail(value.error());
  json size = **value;
  bool physical = false;
  if (size.is_object() && size.contains("type") && size.contains("data")) {
    physical = size["type"] == "Physical";
    size = size["data"];
  } else if (size.is_object() && size.size() == 1 &&
             (size.contains("Logical") || size.contains("Physical"))) {
    physical = size.contains("Physical");
    size = physical ? size["Physical"] : size["Logical"];
  }
  if (!size.is_object() || !size.contains("width") || !size.contains("height") ||
      !size["width"].is_number() || !size["height"].is_number() || size["width"] < 0 ||
      size["height"] < 0)
    return fail(
        args.invalid("value", "expected a size {width, height}, found " + (*value)->dump()));
  double divisor = physical && scale_factor > 0 ? scale_factor : 1;
  return LogicalSize{size["width"].get<double>() / divisor, size["height"].get<double>() / divisor};
}

class WindowPlugin : public Plugin {
 public:
  WindowPlugin(FindWindow find, AllWindowLabels labels)
      : find_(std::move(find)), labels_(std::move(labels)) {}
  std::string_view name() const override { return "window"; }

  Result<json> call(const PluginCall& call) override {
    Args args(call.args, call.command);
    if (call.command == "get_all_windows") return labels_();

    std::string label(call.window_label);
    if (const json& given = args.optional("label"); given.is_string())
      label = given.get<std::string>();
    Window* window = find_(label);
    if (!window) return fail(fmt::format("window not found: {}", label));
    return run(call.command, args, *window);
  }

 private:
  static Result<json> done(Result<void> result) {
    if (!result) return fail(result.error());
    return nullptr;
  }

  static Result<json> with_flag(const Args& args, const std::function<Result<void>(bool)>& set) {
    auto value = args.boolean("value");
    if (!value) return fail(value.error());
    return done(set(*value));
  }

  Result<json> run(std::string_view command, const Args& args, Window& window) {
    if (command == "set_size") {
      auto size = read_size(args, window.state().scale_factor);
      if (!size) return fail(size.error());
      return done(window.set_size(size->width, size->height));
    }
    if (command == "center") return done(window.center());
    if (command == "show") return done(window.show());
    if (command == "hide") return done(window.hide());
    if (command == "set_focus") return done(window.set_focus());
    if (command == "start_dragging") return done(window.start_dragging());
    if (command == "unminimize") return done(window.unminimize());
    if (command == "internal_toggle_maximize") return done(window.toggle_maximize());
    if (command == "set_resizable")
      return with_flag(args, [&](bool value) { return window.set_resizable(value); });
    if (command == "set_always_on_top")
      return with_flag(args, [&](bool value) { return window.set_always_on_top(value); });
    if (command == "set_focusable")
      return with_flag(args, [&](bool value) { return window.set_focusable(value); });

    if (command == "available_monitors") {
      json list = json::array();
      for (const MonitorInfo& monitor : window.monitors()) list.push_back(to_json(monitor));
      return list;
    }
    if (command == "current_monitor") return to_json(window.current_monitor());
    if (command == "primary_monitor") return to_json(window.primary_monitor());
    if (command == "monitor_from_point") {
      auto x = args.number("x");
      if (!x) return fail(x.error());
      auto y = args.number("y");
      if (!y) return fail(y.error());
      constexpr double kLimit = 1 << 30;  // far beyond any screen, well inside int
      if (!(std::fabs(*x) < kLimit && std::fabs(*y) < kLimit))
        return fail("monitor_from_point: the point lies outside any screen");
      return to_json(window.monitor_at(static_cast<int>(*x), static_cast<int>(*y)));
    }
    if (command == "cursor_position") return to_json(window.cursor_position());

    const WindowState state = window.state();
    const std::map<std::string_view, json> queries = {
        {"is_visible", state.visible},
        {"is_focused", state.focused},
        {"is_fullscreen", state.fullscreen},
        {"is_maximized", state.maximized},
        {"is_minimized", state.minimized},
        {"is_resizable", state.resizable},
        {"is_decorated", state.decorated},
        {"is_always_on_top", state.always_on_top},
        {"is_closable", state.closable},
        {"is_maximizable", state.maximizable},
        {"is_minimizable", state.minimizable},
        {"is_enabled", state.enabled},
        {"inner_position", to_json(state.inner_position)},
        {"outer_position", to_json(state.outer_position)},
        {"inner_size", to_json(state.inner_size)},
        {"outer_size", to_json(state.outer_size)},
        {"scale_factor", state.scale_factor},
        {"title", state.title},
        {"theme", state.dark_theme ? "dark" : "light"},
    };
    if (auto found = queries.find(command); found != queries.end()) return found->second;
    return fail(not_implemented_text(name(), command));
  }

  FindWindow find_;
  AllWindowLabels labels_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin(FindWindow find, AllWindowLabels labels) {
  return std::make_unique<WindowPlugin>(std::move(find), std::move(labels));
}

}  // namespace quillwave

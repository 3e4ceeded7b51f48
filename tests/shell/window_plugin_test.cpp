#include "shell/window_plugin.hpp"

#include <gtest/gtest.h>

#include "shell/command_call.hpp"
#include "support/fake_app.hpp"

namespace quillwave {
namespace {

using nlohmann::json;

// Records what the plugin asks of the window; the window's scale factor is 2.
class RecordingWindow : public Window {
 public:
  std::string_view label() const override { return "main"; }
  Result<void> set_size(double width, double height) override {
    sizes.push_back({width, height});
    return {};
  }
  Result<void> center() override { return {}; }
  Result<void> show() override { return {}; }
  Result<void> hide() override { return {}; }
  Result<void> set_focus() override { return {}; }
  Result<void> set_resizable(bool value) override { return flags.push_back(value), Result<void>{}; }
  Result<void> start_dragging() override { return fail("no pointer to drag the window with"); }
  Result<void> set_always_on_top(bool) override { return {}; }
  Result<void> set_focusable(bool) override { return {}; }
  Result<void> unminimize() override { return {}; }
  Result<void> toggle_maximize() override { return {}; }
  WindowState state() override {
    WindowState state;
    state.scale_factor = 2;
    state.visible = true;
    state.inner_size = {800, 190};
    return state;
  }
  std::vector<MonitorInfo> monitors() override { return {}; }
  std::optional<MonitorInfo> current_monitor() override { return std::nullopt; }
  std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }
  std::optional<MonitorInfo> monitor_at(int, int) override { return std::nullopt; }
  PhysicalPosition cursor_position() override { return {}; }

  std::vector<std::pair<double, double>> sizes;
  std::vector<bool> flags;
};

TEST(WindowPlugin, SizesFlagsLabelsAndErrors) {
  RecordingWindow window;
  auto plugin = make_window_plugin(
      [&](std::string_view label) -> Window* { return label == "main" ? &window : nullptr; },
      [] { return std::vector<std::string>{"main"}; });
  testing::FakeApp app;
  auto call = [&](std::string_view command, json args) {
    return plugin->call(PluginCall{command, args, "main", app});
  };

  const json sizes[] = {
      {{"value", {{"Logical", {{"width", 700}, {"height", 550}}}}}},
      {{"value", {{"Physical", {{"width", 1400}, {"height", 1100}}}}}},
      {{"value", {{"type", "Logical"}, {"data", {{"width", 700}, {"height", 550}}}}}},
      {{"value", {{"type", "Physical"}, {"data", {{"width", 1400}, {"height", 1100}}}}}},
      {{"label", "main"}, {"value", {{"width", 700}, {"height", 550}}}},
  };
  for (const json& args : sizes) EXPECT_EQ(call("set_size", args).value(), nullptr) << args;
  EXPECT_EQ(window.sizes, (std::vector<std::pair<double, double>>(5, {700, 550})));

  for (const json& bad :
       {json::object(), json{{"value", "big"}}, json{{"value", {{"width", -1}, {"height", 5}}}},
        json{{"value", {{"Logical", {{"width", 1}}}}}}})
    EXPECT_NE(call("set_size", bad).error().find("invalid args `value` for command `set_size`"),
              std::string::npos)
        << bad;
  EXPECT_EQ(window.sizes.size(), 5u);

  EXPECT_TRUE(call("set_resizable", {{"value", false}}));
  EXPECT_FALSE(call("set_resizable", {{"value", "false"}}));
  EXPECT_EQ(window.flags, std::vector<bool>{false});

  EXPECT_EQ(call("is_visible", json::object()).value(), true);
  EXPECT_EQ(call("inner_size", json::object()).value(), json({{"width", 800}, {"height", 190}}));
  EXPECT_EQ(call("scale_factor", json::object()).value(), 2.0);
  EXPECT_EQ(call("get_all_windows", json::object()).value(), json::array({"main"}));
  EXPECT_EQ(call("start_dragging", json::object()).error(), "no pointer to drag the window with");
  EXPECT_EQ(call("show", {{"label", "other"}}).error(), "window not found: other");
  EXPECT_EQ(call("set_position", json::object()).error(),
            "plugin:window|set_position is not implemented by this program");
}

}  // namespace
}  // namespace quillwave

#pragma once
// A running application for unit tests of logic: records events, plugins, window operations and
// the exit request; posted work runs at once.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace quillwave::testing {

// A window that records the operations asked of it, in order.
class FakeWindow : public Window {
 public:
  std::vector<std::string> operations;

  std::string_view label() const override { return "main"; }
  Result<void> set_size(double, double) override { return record("set_size"); }
  Result<void> center() override { return record("center"); }
  Result<void> show() override { return record("show"); }
  Result<void> hide() override { return record("hide"); }
  Result<void> set_focus() override { return record("set_focus"); }
  Result<void> set_resizable(bool) override { return record("set_resizable"); }
  Result<void> start_dragging() override { return record("start_dragging"); }
  Result<void> set_always_on_top(bool on) override {
    return record(on ? "always_on_top(true)" : "always_on_top(false)");
  }
  Result<void> set_focusable(bool on) override {
    return record(on ? "focusable(true)" : "focusable(false)");
  }
  Result<void> unminimize() override { return record("unminimize"); }
  Result<void> toggle_maximize() override { return record("toggle_maximize"); }
  WindowState state() override { return {.visible = visible}; }
  std::vector<MonitorInfo> monitors() override { return {}; }
  std::optional<MonitorInfo> current_monitor() override { return std::nullopt; }
  std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }
  std::optional<MonitorInfo> monitor_at(int, int) override { return std::nullopt; }
  PhysicalPosition cursor_position() override { return {}; }

  bool fail_every_operation = false;
  bool visible = false;  // what state() reports

 private:
  Result<void> record(std::string operation) {
    operations.push_back(std::move(operation));
    if (fail_every_operation) return fail("the window refused");
    return {};
  }
};

class FakeApplication : public Application {
 public:
  std::vector<std::string> events;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::unique_ptr<FakeWindow> main_window = std::make_unique<FakeWindow>();
  std::optional<int> exit_status;

  Result<void> emit(std::string_view event, const nlohmann::json&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    events.emplace_back(event);
    return {};
  }
  void post_to_main(std::function<void()> work) override { work(); }
  void post_to_main_after(std::chrono::milliseconds, std::function<void()> work) override {
    work();
  }
  StateRegistry& states() override { return states_; }
  Window* window(std::string_view label) override {
    return label == "main" ? main_window.get() : nullptr;
  }
  Plugin* plugin(std::string_view name) override {
    for (auto& plugin : plugins)
      if (plugin->name() == name) return plugin.get();
    return nullptr;
  }
  void add_plugin(std::unique_ptr<Plugin> plugin) override { plugins.push_back(std::move(plugin)); }
  const Manifest& manifest() const override { return manifest_; }
  void exit(int status) override { exit_status = status; }

  std::vector<std::string> take_events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(events, {});
  }

 private:
  std::mutex mutex_;
  StateRegistry states_;
  Manifest manifest_;
};

}  // namespace quillwave::testing

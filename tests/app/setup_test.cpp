// The set-up hook, the shortcut handler and the global-shortcut plugin, against fake key grabs.
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/parse_hotkey.hpp"
#include "support/fake_application.hpp"
#include "support/fake_global_shortcuts.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::FakeApplication;
using testing::FakeGrabs;

constexpr Hotkey kCmdShiftK = Hotkey::of(modifier::super | modifier::shift, 29);
const std::vector<std::string> kNoEvents;

// The session's name of the program: held elsewhere or not, and whether this one took it.
// The session's name of the program: held elsewhere or not, whether this one took it, and
// whether the one elsewhere answers when asked to show its window.
struct FakeInstance : SessionInstance {
  bool elsewhere = false;
  bool answers = true;
  bool held = false;
  int asked_to_show = 0;
  std::function<void()> show;
  Result<void> hold(std::function<void()> on_show) override {
    if (elsewhere) return fail("taken");
    held = true;
    show = std::move(on_show);
    return {};
  }
  bool held_elsewhere() override { return elsewhere; }
  Result<void> ask_to_show() override {
    ++asked_to_show;
    if (!elsewhere || !answers) return fail("no answer");
    return {};
  }
};

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qw-setup-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    store_ = make_store_plugin(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write_settings(const std::string& content) {
    std::ofstream(folder_ / "settings.json") << content;
  }

  Result<void> run_setup(SetupBackends backends = {}) {
    if (!backends.make_grabs) backends.make_grabs = testing::fake_grabs_factory(grabs_);
    return app_setup(*store_, std::move(backends))(app_);
  }

  Result<json> plugin_call(std::string_view command, json args) {
    Plugin* plugin = app_.plugin("global-shortcut");
    if (!plugin) return fail("no plugin");
    return plugin->call(PluginCall{command, args, "main", app_});
  }

  std::filesystem::path folder_;
  std::unique_ptr<StorePlugin> store_;
  std::shared_ptr<FakeGrabs> grabs_ = std::make_shared<FakeGrabs>();
  FakeApplication app_;
};

TEST_F(Setup, TheHotkeyComesFromSettingsOrTheDefault) {
  struct Case {
    const char* settings;  // nullptr: no file
    Hotkey expected;
  } cases[] = {
      {nullptr, kDefaultHotkey},
      {R"({"hotkey": "Ctrl+Shift+Space"})", kDefaultHotkey},
      {R"({"hotkey": "Cmd+Shift+K"})", kCmdShiftK},
      {R"({"hotkey": "A"})", Hotkey::of(0, 19)},
      {R"({"hotkey": "ctrl+shift+space"})", kDefaultHotkey},
      {R"({"hotkey": 5})", kDefaultHotkey},
      {R"({"hotkey": null})", kDefaultHotkey},
      {R"({"language": "en"})", kDefaultHotkey},
      {"{not json", kDefaultHotkey},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "settings.json");
    if (c.settings) write_settings(c.settings);
    store_ = make_store_plugin(folder_);
    EXPECT_EQ(configured_hotkey(*store_), c.expected) << (c.settings ? c.settings : "no file");
  }
}

TEST_F(Setup, RegistersTheHotkeyAndBuildsTheTray) {
  write_settings(R"({"hotkey": "Cmd+Shift+K"})");
  bool tray_built = false;
  auto done = run_setup({nullptr, [&](Application&) -> Result<void> {
                           tray_built = true;
                           return {};
                         }});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(grabs_->grabbed, std::vector<Hotkey>{kCmdShiftK});
  EXPECT_TRUE(tray_built);
  ASSERT_TRUE(app_.states().try_get<GlobalShortcutState>());
  EXPECT_TRUE(app_.states().try_get<GlobalShortcutState>()->registry->is_registered(kCmdShiftK));
  // The settings file is only read.
  EXPECT_EQ(store_->get("settings.json", "hotkey"), "Cmd+Shift+K");
}

TEST_F(Setup, ARefusedHotkeyFailsWithoutTryingTheDefaultOrBuildingTheTray) {
  write_settings(R"({"hotkey": "Cmd+Shift+K"})");
  grabs_->refused = {kCmdShiftK};
  bool tray_built = false;
  auto done = run_setup({nullptr, [&](Application&) -> Result<void> {
                           tray_built = true;
                           return {};
                         }});
  ASSERT_FALSE(done);
  EXPECT_TRUE(grabs_->grabbed.empty());
  EXPECT_FALSE(tray_built);
}

// The error names the chord, why it was refused, and where another one is chosen; the user is
// told the same, and is told "already running" when another Quillwave holds the session's name
// and does not show its window when asked.
TEST_F(Setup, ARefusedHotkeySaysWhichWhyAndHowToChooseAnother) {
  const std::string choose =
      "To use another hotkey, set \"hotkey\" in /home/u/settings.json to one such as "
      "\"Ctrl+Alt+Space\" and start Quillwave again.";
  struct Case {
    const char* settings;
    Hotkey hotkey;
    bool another_instance;
    std::string expected;
  } cases[] = {
      {"{}", kDefaultHotkey, false,
       "Quillwave cannot take its hotkey Ctrl+Shift+Space: refused by the system. " + choose},
      {R"({"hotkey": "Cmd+Shift+K"})", kCmdShiftK, false,
       "Quillwave cannot take its hotkey Shift+Super+K: refused by the system. " + choose},
      {"{}", kDefaultHotkey, true,
       "Quillwave is already running, and it holds the hotkey Ctrl+Shift+Space. " + choose},
  };
  for (const Case& c : cases) {
    write_settings(c.settings);
    store_ = make_store_plugin(folder_);
    grabs_ = std::make_shared<FakeGrabs>();
    grabs_->refused = {c.hotkey};
    auto instance = std::make_shared<FakeInstance>();
    instance->elsewhere = c.another_instance;
    instance->answers = false;
    std::vector<std::string> told;
    FakeApplication app;
    SetupBackends backends{testing::fake_grabs_factory(grabs_), nullptr, instance,
                           [&](const std::string& message) { told.push_back(message); },
                           "/home/u/settings.json"};
    auto done = app_setup(*store_, std::move(backends))(app);
    ASSERT_FALSE(done) << c.settings;
    EXPECT_EQ(done.error(), c.expected);
    EXPECT_EQ(told, std::vector<std::string>{c.expected});
    EXPECT_FALSE(instance->held) << "a start that failed holds nothing";
  }
}

// A second start while Quillwave runs: the running one is asked to show its window, and the
// start still fails with the line for standard error, without a notification.
TEST_F(Setup, ASecondStartBringsTheRunningOneForward) {
  grabs_->refused = {kDefaultHotkey};
  auto instance = std::make_shared<FakeInstance>();
  instance->elsewhere = true;
  std::vector<std::string> told;
  auto done = run_setup(
      {nullptr, nullptr, instance, [&](const std::string& message) { told.push_back(message); }});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Quillwave is already running")) << done.error();
  EXPECT_EQ(instance->asked_to_show, 1);
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_FALSE(instance->held);
}

TEST_F(Setup, TheStartThatTookTheHotkeyHoldsTheSessionsNameAndTellsNothing) {
  auto instance = std::make_shared<FakeInstance>();
  bool told = false;
  auto done = run_setup({nullptr, nullptr, instance, [&](const std::string&) { told = true; }});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(instance->held);
  EXPECT_FALSE(told);
  EXPECT_EQ(instance->asked_to_show, 0);

  // A later start's request shows the window, as a click on the tray icon does.
  ASSERT_TRUE(instance->show);
  instance->show();
  EXPECT_EQ(app_.take_events(), std::vector<std::string>{"show-main-window"});
  EXPECT_EQ(app_.main_window->operations,
            (std::vector<std::string>{"unminimize", "show", "set_focus"}));

  // Another Quillwave with another hotkey: this one starts all the same.
  FakeApplication other;
  auto second = std::make_shared<FakeInstance>();
  second->elsewhere = true;
  auto grabs = std::make_shared<FakeGrabs>();
  ASSERT_TRUE(app_setup(*store_, {testing::fake_grabs_factory(grabs), nullptr, second})(other));
  EXPECT_FALSE(second->held);
}

TEST_F(Setup, TrayAndPluginFailuresEndTheHook) {
  auto tray = run_setup({nullptr, [](Application&) -> Result<void> { return fail("no tray"); }});
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error(), "no tray");

  FakeApplication other;
  auto plugin =
      app_setup(*store_, {[](GlobalShortcuts::Handler) -> Result<std::unique_ptr<GlobalShortcuts>> {
                            return fail("no X11 display");
                          },
                          nullptr})(other);
  ASSERT_FALSE(plugin);
  EXPECT_EQ(plugin.error(), "no X11 display");
}

TEST_F(Setup, PressesOfTheHotkeyAndOfEscapeBecomeEvents) {
  ASSERT_TRUE(run_setup());
  grabs_->press(kDefaultHotkey);
  grabs_->release(kDefaultHotkey);
  EXPECT_EQ(app_.take_events(), std::vector<std::string>{"hotkey-pressed"});

  for (Hotkey escape : {kEscapeHotkey, Hotkey::of(modifier::shift, key_code::escape)}) {
    grabs_->press(escape);
    grabs_->release(escape);
    EXPECT_EQ(app_.take_events(), std::vector<std::string>{"escape-pressed"});
  }
  // Another combination of the hotkey's key, or another key: nothing.
  grabs_->press(Hotkey::of(modifier::control, key_code::space));
  grabs_->press(Hotkey::of(0, 19));
  EXPECT_EQ(app_.take_events(), kNoEvents);
}

TEST_F(Setup, TheRegisteredListOfThePlugin) {
  ASSERT_TRUE(run_setup());
  auto& registry = *app_.states().try_get<GlobalShortcutState>()->registry;
  ASSERT_TRUE(registry.register_shortcut(kEscapeHotkey));
  EXPECT_FALSE(registry.register_shortcut(kEscapeHotkey));  // registered once
  EXPECT_EQ(std::ranges::count(grabs_->grabbed, kEscapeHotkey), 1);
  ASSERT_TRUE(registry.unregister_shortcut(kEscapeHotkey));
  EXPECT_FALSE(registry.is_registered(kEscapeHotkey));
  EXPECT_FALSE(registry.unregister_shortcut(kEscapeHotkey));
  EXPECT_TRUE(registry.is_registered(kDefaultHotkey));

  // A refused grab leaves the list unchanged.
  grabs_->refused = {kCmdShiftK};
  EXPECT_FALSE(registry.register_shortcut(kCmdShiftK));
  EXPECT_FALSE(registry.is_registered(kCmdShiftK));
}

TEST_F(Setup, PageCommandsOfThePlugin) {
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(plugin_call("is_registered", {{"shortcut", "Ctrl+Shift+Space"}}), json(true));
  EXPECT_EQ(plugin_call("register", {{"shortcuts", {"Cmd+Shift+K"}}}), json(nullptr));
  EXPECT_EQ(plugin_call("is_registered", {{"shortcut", "Super+Shift+K"}}), json(true));
  EXPECT_FALSE(plugin_call("register", {{"shortcuts", {"Cmd+Shift+K"}}}));
  EXPECT_EQ(plugin_call("unregister", {{"shortcuts", {"Cmd+Shift+K"}}}), json(nullptr));
  EXPECT_EQ(plugin_call("is_registered", {{"shortcut", "Cmd+Shift+K"}}), json(false));

  // Bad texts register nothing, not even the good ones beside them.
  auto bad = plugin_call("register", {{"shortcuts", {"Alt+A", "Ctrl+F1"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid shortcut \"Ctrl+F1\"");
  EXPECT_EQ(plugin_call("is_registered", {{"shortcut", "Alt+A"}}), json(false));
  EXPECT_FALSE(plugin_call("register", {{"shortcuts", "Alt+A"}}));
  EXPECT_EQ(plugin_call("register", json::object()).error(),
            "invalid args `shortcuts` for command `register`: command register missing "
            "required key shortcuts");
  EXPECT_FALSE(plugin_call("unregister_all", json::object()));
}

}  // namespace
}  // namespace quillwave

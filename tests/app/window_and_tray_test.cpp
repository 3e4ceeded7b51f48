// The window, Escape and tray handlers against a recording window and fake key grabs.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/global_shortcut_plugin.hpp"
#include "app/tray_menu.hpp"
#include "support/fake_app.hpp"
#include "support/fake_application.hpp"
#include "support/fake_global_shortcuts.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using Operations = std::vector<std::string>;
using testing::CapturedReply;
using testing::FakeApplication;

struct Commands : ::testing::Test {
  std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
  std::shared_ptr<testing::FakeGrabs> grabs = std::make_shared<testing::FakeGrabs>();

  CapturedReply call(std::string name, json args = json::object()) {
    auto reply = std::make_shared<CapturedReply>();
    CommandCall command{.name = std::move(name), .args = std::move(args)};
    command.responder = testing::capture(reply);
    EXPECT_TRUE(dispatch_command(std::move(command), app));
    return *reply;
  }
  Operations& operations() { return app->main_window->operations; }
};

// The window stays unfocusable after it showed: a window manager that reads the hint after the
// map would otherwise still give it the focus.
TEST_F(Commands, ShowOverlayNoFocusRunsItsStepsWhateverTheyAnswer) {
  const Operations steps{"focusable(false)", "show", "always_on_top(true)"};
  EXPECT_EQ(call("show_overlay_no_focus").body, nullptr);
  EXPECT_EQ(operations(), steps);
  operations().clear();
  app->main_window->fail_every_operation = true;
  auto reply = call("show_overlay_no_focus");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(operations(), steps);
}

// The settings, the history or the onboarding on screen keep taking the keyboard when a
// dictation starts over them.
TEST_F(Commands, ShowOverlayNoFocusLeavesAWindowOnScreenFocusable) {
  app->main_window->visible = true;
  EXPECT_EQ(call("show_overlay_no_focus").body, nullptr);
  EXPECT_EQ(operations(), Operations{"always_on_top(true)"});
}

TEST_F(Commands, TopmostAndHide) {
  EXPECT_EQ(call("set_overlay_topmost", {{"topmost", false}}).body, nullptr);
  EXPECT_EQ(call("hide_overlay").body, nullptr);
  EXPECT_EQ(operations(), (Operations{"always_on_top(false)", "hide"}));

  operations().clear();
  for (json args : {json::object(), json{{"topmost", "true"}}}) {
    auto reply = call("set_overlay_topmost", args);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.get<std::string>().starts_with(
        "invalid args `topmost` for command `set_overlay_topmost`: "))
        << reply.body;
  }
  EXPECT_TRUE(operations().empty());
}

TEST_F(Commands, EscapeShortcutIsRegisteredOnceAndAnswersNullAlways) {
  // Before the set-up hook has installed the plugin, nothing happens.
  EXPECT_EQ(call("register_escape_shortcut").body, nullptr);
  ASSERT_TRUE(install_global_shortcut_plugin(
      *app, [](const Hotkey&, KeyState) {}, testing::fake_grabs_factory(grabs)));
  auto& registry = *app->states().try_get<GlobalShortcutState>()->registry;
  EXPECT_EQ(call("register_escape_shortcut").body, nullptr);
  EXPECT_EQ(call("register_escape_shortcut").body, nullptr);
  EXPECT_EQ(grabs->grabbed, std::vector<Hotkey>{kEscapeHotkey});
  EXPECT_EQ(call("unregister_escape_shortcut").body, nullptr);
  EXPECT_FALSE(registry.is_registered(kEscapeHotkey));
  EXPECT_TRUE(grabs->grabbed.empty());
  EXPECT_EQ(call("unregister_escape_shortcut").body, nullptr);
}

TEST_F(Commands, WithoutADisplaySyntheticInputIsNotPossible) {
  auto reply = call("check_accessibility_permission");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, false);
}

TEST(TrayHandlers, OnlyAPrimaryClickShowsTheWindow) {
  FakeApplication app;
  for (auto ignored :
       {TrayIconEvent::secondary_activate, TrayIconEvent::context_menu, TrayIconEvent::scroll})
    tray_click_handler(app, ignored);
  EXPECT_TRUE(app.events.empty());
  EXPECT_TRUE(app.main_window->operations.empty());

  tray_click_handler(app, TrayIconEvent::activate);
  EXPECT_EQ(app.main_window->operations, (Operations{"unminimize", "show", "set_focus"}));
  EXPECT_EQ(app.take_events(), std::vector<std::string>{"show-main-window"});

  app.main_window.reset();  // no window "main": the event still goes out
  tray_click_handler(app, TrayIconEvent::activate);
  EXPECT_EQ(app.take_events(), std::vector<std::string>{"show-main-window"});
}

TEST(TrayHandlers, MenuItems) {
  FakeApplication app;
  for (const char* id : {"settings", "history", "toggle_polish", "toggle_polish", "Quit", "x"})
    tray_menu_handler(app, id);
  EXPECT_EQ(app.take_events(), (std::vector<std::string>{"open-settings", "open-history",
                                                         "toggle-polish", "toggle-polish"}));
  EXPECT_FALSE(app.exit_status);
  tray_menu_handler(app, "quit");
  EXPECT_EQ(app.exit_status, 0);
}

TEST(TrayHandlers, TheTrayIsBuiltFromTheManifestIconWithFourItems) {
  FakeApplication app;
  TraySpec built;
  ASSERT_TRUE(build_tray(app, [&](TraySpec spec) -> Result<std::unique_ptr<Tray>> {
                built = std::move(spec);
                return fail("no status area");
              }).error() == "no status area");
  std::vector<std::string> texts;
  for (auto& item : built.menu) texts.push_back(item.id + "=" + item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"settings=Settings", "history=History",
                                             "toggle_polish=Toggle Polish ✨", "quit=Quit"}));
  EXPECT_FALSE(app.states().try_get<TrayState>());
}

}  // namespace
}  // namespace quillwave

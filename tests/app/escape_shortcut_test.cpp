// The Escape shortcut on the test display: the plugin's list over the X11 key grabs, and the
// application's handler, pressed with xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

#include "app/global_shortcut_plugin.hpp"
#include "app/parse_hotkey.hpp"
#include "app/shortcut_handler.hpp"
#include "support/fake_app.hpp"

namespace quillwave {
namespace {

TEST(X11EscapeShortcut, GivesEscapePressedOnlyWhileRegistered) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
  testing::FakeApp app;
  auto grabs = make_global_shortcuts([&app](const Hotkey& hotkey, KeyState state) {
    shortcut_handler(app, kDefaultHotkey, hotkey, state);
  });
  ASSERT_TRUE(grabs);
  ShortcutRegistry registry(std::move(*grabs));
  auto escapes = [&] {
    EXPECT_EQ(std::system("xdotool key Escape"), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(5000);
    }
    return app.events_named("escape-pressed").size();
  };
  EXPECT_EQ(escapes(), 0u);
  ASSERT_TRUE(registry.register_shortcut(kEscapeHotkey));
  EXPECT_EQ(escapes(), 1u);
  ASSERT_TRUE(registry.unregister_shortcut(kEscapeHotkey));
  EXPECT_EQ(escapes(), 1u);
  EXPECT_TRUE(app.events_named("hotkey-pressed").empty());
}

}  // namespace
}  // namespace quillwave

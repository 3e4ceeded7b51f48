// The X11 key grabs on the test display, pressed with xdotool (XTest) like a keyboard would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "key_grab_holder.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/hotkey.hpp"

namespace quillwave {
namespace {

struct Seen {
  Hotkey hotkey;
  KeyState state;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << std::hex << seen.hotkey.id
               << (seen.state == KeyState::pressed ? " pressed" : " released");
  }
};

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
    auto made = make_global_shortcuts([this](const Hotkey& hotkey, KeyState state) {
      seen_.push_back({hotkey, state});
    });
    ASSERT_TRUE(made) << made.error();
    shortcuts_ = std::move(*made);
  }

  // Runs xdotool, then lets the main loop take what arrived.
  std::vector<Seen> press(const std::string& xdotool_arguments) {
    EXPECT_EQ(std::system(("xdotool " + xdotool_arguments).c_str()), 0);
    settle();
    return std::exchange(seen_, {});
  }

  static void settle() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(5000);
    }
  }

  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::vector<Seen> seen_;
};

// Not the program's own hotkey, so that a program started by another test cannot hold it.
constexpr Hotkey kTestHotkey = Hotkey::of(modifier::alt | modifier::shift, 'Q' - 46);
const Seen kPressed{kTestHotkey, KeyState::pressed};
const Seen kReleased{kTestHotkey, KeyState::released};
// What KeyGrabHolder holds: the program's default hotkey.
constexpr Hotkey kHeldHotkey = Hotkey::of(modifier::control | modifier::shift, key_code::space);

TEST_F(X11Shortcuts, OnePressAndOneReleasePerKeystroke) {
  ASSERT_TRUE(shortcuts_->grab(kTestHotkey));
  EXPECT_EQ(press("key alt+shift+q"), (std::vector<Seen>{kPressed, kReleased}));
  EXPECT_EQ(press("key alt+shift+q key alt+shift+q"),
            (std::vector<Seen>{kPressed, kReleased, kPressed, kReleased}));
  // Other combinations of the key are not grabbed.
  EXPECT_TRUE(press("key alt+q key shift+q key q").empty());
  // The modifiers let go before the key: the release still counts.
  EXPECT_EQ(press("keydown alt+shift+q keyup alt keyup shift keyup q"),
            (std::vector<Seen>{kPressed, kReleased}));
}

TEST_F(X11Shortcuts, LockKeysChangeNothing) {
  ASSERT_TRUE(shortcuts_->grab(kTestHotkey));
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    press(std::string("key ") + lock);
    EXPECT_EQ(press("key alt+shift+q"), (std::vector<Seen>{kPressed, kReleased})) << lock;
    press(std::string("key ") + lock);
  }
}

TEST_F(X11Shortcuts, AHeldKeyIsOnePress) {
  ASSERT_TRUE(shortcuts_->grab(kTestHotkey));
  // Held well past the server's auto-repeat delay.
  EXPECT_EQ(press("keydown alt+shift+q sleep 1.2 keyup q keyup shift keyup alt"),
            (std::vector<Seen>{kPressed, kReleased}));
}

TEST_F(X11Shortcuts, UngrabbedKeysAreNotSeen) {
  ASSERT_TRUE(shortcuts_->grab(kTestHotkey));
  ASSERT_TRUE(shortcuts_->ungrab(kTestHotkey));
  EXPECT_FALSE(shortcuts_->ungrab(kTestHotkey));
  EXPECT_TRUE(press("key alt+shift+q").empty());
}

// Another X client holding the combination makes the grab fail, and leaves nothing grabbed.
TEST_F(X11Shortcuts, ACombinationHeldElsewhereIsRefused) {
  auto other = std::make_unique<testing::KeyGrabHolder>();
  ASSERT_TRUE(other->holding());
  auto refused = shortcuts_->grab(kHeldHotkey);
  other.reset();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();
  ASSERT_TRUE(shortcuts_->grab(kHeldHotkey)) << "nothing of the failed grab was left";
}

}  // namespace
}  // namespace quillwave

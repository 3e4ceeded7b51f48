// GNOME's custom shortcuts through GSettings with Debian's schemas, in the test desktop's own
// dconf database (its home is a fresh folder); what they hold is read back as GNOME's own
// `gsettings` tool reads it.
#include "platform/custom_keybindings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "app/gnome_shortcut.hpp"
#include "app/parse_hotkey.hpp"

namespace quillwave {
namespace {

constexpr const char* kSchema = "org.gnome.settings-daemon.plugins.media-keys";

std::string fmt_reset() {
  return std::string("reset ") + kSchema + " custom-keybindings";
}

std::string gsettings(const std::string& arguments) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("gsettings " + arguments).c_str(), "r"),
                                             pclose);
  std::array<char, 512> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
  return output;
}

TEST(CustomKeybindings, AddedBesideTheUsersAndRemoved) {
  gsettings(fmt_reset());
  auto keybindings = make_custom_keybindings();
  ASSERT_TRUE(keybindings) << keybindings.error();
  ASSERT_TRUE((*keybindings)->add({"Terminal", "gnome-terminal", "<Super>t"}));
  ASSERT_TRUE(
      (*keybindings)->add({"Quillwave", "/usr/bin/quillwave --toggle", "<Control><Shift>space"}));

  std::string list = gsettings(std::string("get ") + kSchema + " custom-keybindings");
  EXPECT_NE(list.find("custom0/"), std::string::npos) << list;
  EXPECT_NE(list.find("custom1/"), std::string::npos) << list;
  std::string entry =
      std::string("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") +
      "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/ ";
  EXPECT_EQ(gsettings("get " + entry + "command"), "'/usr/bin/quillwave --toggle'\n");
  EXPECT_EQ(gsettings("get " + entry + "binding"), "'<Control><Shift>space'\n");

  ASSERT_TRUE((*keybindings)->remove_command("/usr/bin/quillwave --toggle"));
  auto left = (*keybindings)->list();
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].name, "Terminal");
  EXPECT_EQ(gsettings("get " + entry + "command"), "''\n");
  gsettings(fmt_reset());
}

// The button's work, over what the user made in GNOME's Settings: an entry of their own on the
// same chord is left as it is; once it is gone, the entry "Quillwave" is added and removed.
TEST(CustomKeybindings, QuillwaveEntryNeverOverTheUsersChord) {
  gsettings(fmt_reset());
  std::string users = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  std::string entry = std::string(kSchema) + ".custom-keybinding:" + users + " ";
  gsettings("set " + entry + "name 'Launcher'");
  gsettings("set " + entry + "command 'ulauncher-toggle'");
  gsettings("set " + entry + "binding '<Primary><Shift>space'");
  gsettings(std::string("set ") + kSchema + " custom-keybindings \"['" + users + "']\"");
  auto keybindings = make_custom_keybindings();
  ASSERT_TRUE(keybindings) << keybindings.error();
  const std::string toggle = "/usr/bin/quillwave --toggle";

  auto refused = add_gnome_shortcut(**keybindings, toggle, kDefaultHotkey);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("\"Launcher\""), std::string::npos) << refused.error();
  EXPECT_EQ(gsettings(std::string("get ") + kSchema + " custom-keybindings"),
            "['" + users + "']\n");
  EXPECT_EQ(gsettings("get " + entry + "command"), "'ulauncher-toggle'\n");

  gsettings("set " + entry + "binding '<Super>l'");
  auto added = add_gnome_shortcut(**keybindings, toggle, kDefaultHotkey);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->status, GnomeShortcut::Status::added);
  auto entries = (*keybindings)->list();
  ASSERT_TRUE(entries && entries->size() == 2u);
  EXPECT_EQ((*entries)[1].name, "Quillwave");
  EXPECT_EQ((*entries)[1].command, toggle);
  EXPECT_EQ((*entries)[1].binding, "<Control><Shift>space");

  auto removed = remove_gnome_shortcut(**keybindings, toggle, kDefaultHotkey);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, GnomeShortcut::Status::absent);
  EXPECT_EQ(gsettings(std::string("get ") + kSchema + " custom-keybindings"),
            "['" + users + "']\n");
  gsettings(fmt_reset());
}

}  // namespace
}  // namespace quillwave

// The hotkey in the desktops' own forms, the start-up line of each Wayland route, and GNOME's
// custom shortcut added and removed over a list of the test's own.
#include "app/hotkey_route.hpp"

#include <gtest/gtest.h>

#include "app/gnome_shortcut.hpp"
#include "app/hotkey_forms.hpp"
#include "app/parse_hotkey.hpp"

namespace quillwave {
namespace {

Hotkey hotkey(const char* text) {
  return *parse_hotkey(text);
}

TEST(HotkeyForms, EachDesktopsSpelling) {
  struct Case {
    const char* hotkey;
    const char* portal;
    const char* gnome;
    const char* sway;
    const char* hyprland;
  } cases[] = {
      {"Ctrl+Shift+Space", "CTRL+SHIFT+space", "<Control><Shift>space", "Ctrl+Shift+space",
       "CTRL SHIFT, space"},
      {"Super+Alt+K", "ALT+LOGO+k", "<Alt><Super>k", "Alt+Mod4+k", "ALT SUPER, k"},
      {"Z", "z", "z", "z", ", z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portal_trigger(hotkey(c.hotkey)), c.portal);
    EXPECT_EQ(gnome_binding(hotkey(c.hotkey)), c.gnome);
    EXPECT_EQ(sway_chord(hotkey(c.hotkey)), c.sway);
    EXPECT_EQ(hyprland_chord(hotkey(c.hotkey)), c.hyprland);
  }
}

TEST(HotkeyForms, ShellWordsQuotedOnlyWhenNeeded) {
  EXPECT_EQ(shell_word("/usr/local/bin/quillwave"), "/usr/local/bin/quillwave");
  EXPECT_EQ(shell_word("/home/ann/my apps/quillwave"), "'/home/ann/my apps/quillwave'");
  EXPECT_EQ(shell_word("/tmp/it's/quillwave"), "'/tmp/it'\\''s/quillwave'");
  EXPECT_EQ(shell_word("/tmp/$HOME;rm"), "'/tmp/$HOME;rm'");
}

TEST(HotkeyRoute, DesktopFromTheSession) {
  EXPECT_EQ(desktop_of("ubuntu:GNOME", false), Desktop::gnome);
  EXPECT_EQ(desktop_of("KDE", false), Desktop::kde);
  EXPECT_EQ(desktop_of("sway", false), Desktop::sway);
  EXPECT_EQ(desktop_of("", true), Desktop::sway);
  EXPECT_EQ(desktop_of("Hyprland", false), Desktop::hyprland);
  EXPECT_EQ(desktop_of("XFCE", false), Desktop::other);
}

HotkeyRoute command_route(Desktop desktop, std::string problem = "") {
  HotkeyRoute route;
  route.kind = HotkeyRoute::Kind::command;
  route.hotkey = kDefaultHotkey;
  route.desktop = desktop;
  route.program = "/usr/bin/quillwave";
  route.toggle_command = "/usr/bin/quillwave --toggle";
  route.problem = std::move(problem);
  return route;
}

TEST(HotkeyRoute, StartUpLineNamesTheRouteAndTheExactBinding) {
  HotkeyRoute portal = command_route(Desktop::kde);
  portal.kind = HotkeyRoute::Kind::portal;
  portal.trigger = "Meta+D";
  EXPECT_NE(wayland_route_line(portal).find("through the desktop's global shortcuts, as Meta+D"),
            std::string::npos);

  std::string sway = wayland_route_line(command_route(Desktop::sway));
  EXPECT_NE(sway.find("in sway's config: bindsym Ctrl+Shift+space exec /usr/bin/quillwave "
                      "--toggle."),
            std::string::npos)
      << sway;
  EXPECT_EQ(config_line(command_route(Desktop::hyprland)),
            "bind = CTRL SHIFT, space, exec, /usr/bin/quillwave --toggle");
  std::string gnome = wayland_route_line(command_route(Desktop::gnome, "the request was declined"));
  EXPECT_NE(gnome.find("did not take it: the request was declined."), std::string::npos) << gnome;
  EXPECT_NE(gnome.find("Settings, Keyboard, Custom Shortcuts"), std::string::npos) << gnome;
  EXPECT_NE(wayland_route_line(command_route(Desktop::other))
                .find("in the desktop's keyboard settings, with the command "
                      "/usr/bin/quillwave --toggle"),
            std::string::npos);
}

// GNOME's list, in memory.
struct FakeKeybindings : CustomKeybindings {
  std::vector<CustomKeybinding> entries;
  Result<std::vector<CustomKeybinding>> list() override { return entries; }
  Result<void> add(const CustomKeybinding& keybinding) override {
    entries.push_back(keybinding);
    return {};
  }
  Result<void> remove_command(const std::string& command) override {
    std::erase_if(entries, [&](const CustomKeybinding& entry) { return entry.command == command; });
    return {};
  }
};

constexpr const char* kToggle = "/usr/bin/quillwave --toggle";

TEST(GnomeShortcut, AddedOnceAndRemoved) {
  FakeKeybindings keybindings;
  keybindings.entries.push_back({"Terminal", "gnome-terminal", "<Super>t"});
  EXPECT_EQ(gnome_shortcut(keybindings, kToggle, kDefaultHotkey)->status,
            GnomeShortcut::Status::absent);
  ASSERT_TRUE(add_gnome_shortcut(keybindings, kToggle, kDefaultHotkey));
  ASSERT_TRUE(add_gnome_shortcut(keybindings, kToggle, kDefaultHotkey));  // no second entry
  ASSERT_EQ(keybindings.entries.size(), 2u);
  EXPECT_EQ(keybindings.entries[1].name, "Quillwave");
  EXPECT_EQ(keybindings.entries[1].binding, "<Control><Shift>space");
  EXPECT_EQ(remove_gnome_shortcut(keybindings, kToggle, kDefaultHotkey)->status,
            GnomeShortcut::Status::absent);
  EXPECT_EQ(keybindings.entries.size(), 1u);
}

TEST(GnomeShortcut, TakenChordIsLeftAloneAndSaid) {
  for (const char* spelling :
       {"<Control><Shift>space", "<Shift><Primary>Space", "<Ctrl><Shift>space"}) {
    FakeKeybindings keybindings;
    keybindings.entries.push_back({"Launcher", "ulauncher", spelling});
    auto added = add_gnome_shortcut(keybindings, kToggle, kDefaultHotkey);
    ASSERT_FALSE(added) << spelling;
    EXPECT_NE(added.error().find("Ctrl+Shift+Space is already the shortcut \"Launcher\""),
              std::string::npos)
        << added.error();
    EXPECT_EQ(keybindings.entries.size(), 1u);
    auto status = gnome_shortcut(keybindings, kToggle, kDefaultHotkey);
    EXPECT_EQ(status->status, GnomeShortcut::Status::taken);
    EXPECT_EQ(status->taken_by, "Launcher");
  }
}

}  // namespace
}  // namespace quillwave

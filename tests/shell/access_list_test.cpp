#include "shell/access_list.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillwave {
namespace {

// The platform commands granted to the window "main", by plugin.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
      "shell_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"os", {"platform"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
      "reset", "save", "set", "values"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "center",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_always_on_top",
      "set_focus",
      "set_focusable",
      "set_resizable",
      "set_size",
      "show",
      "start_dragging",
      "theme",
      "title",
      "unminimize"}},
};

std::set<std::string> granted_names() {
  std::set<std::string> names;
  for (auto& [plugin, commands] : kGranted)
    for (auto& command : commands) names.insert("plugin:" + plugin + "|" + command);
  return names;
}

TEST(AccessList, GrantsExactlyTheListedCommandsToMain) {
  auto names = granted_names();
  EXPECT_EQ(names.size(), 121u);
  int passed = 0;
  for (auto& name : names) {
    EXPECT_TRUE(acl_allows(name, "main")) << name;
    passed += acl_allows(name, "main");
  }
  EXPECT_EQ(passed, 121);
}

TEST(AccessList, GrantsNothingToAnotherWindow) {
  for (std::string_view label : {"overlay", "", "Main", "main ", "main2", "*", "mai"})
    for (auto& name : granted_names())
      EXPECT_FALSE(acl_allows(name, label)) << label << " " << name;
}

TEST(AccessList, RefusesNearMisses) {
  for (std::string_view name :
       {"plugin:window|set_position", "plugin:os|arch", "plugin:os|hostname",
        "plugin:global-shortcut|register_all", "plugin:global-shortcut|unregister_all",
        "plugin:window|Show", "plugin:window|show ", " plugin:window|show", "plugin:window|",
        "plugin:window", "plugin:", "", "window|show", "plugin:Window|show",
        "plugin:webview|create_webview_window", "plugin:shell|open",
        "plugin:app|default_window_icon"})
    EXPECT_FALSE(acl_allows(name, "main")) << name;
  using namespace std::string_view_literals;
  EXPECT_FALSE(acl_allows("plugin:store|get\0"sv, "main"));
}

TEST(AccessList, RefusalNamesTheCommand) {
  EXPECT_EQ(acl_refusal_text("plugin:window|set_position"),
            "Command plugin:window|set_position not allowed by ACL");
}

}  // namespace
}  // namespace quillwave

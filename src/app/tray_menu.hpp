#pragma once
// The tray icon and its four-item menu, built once at the end of set-up; its handlers turn
// clicks into events for the page and "Quit" into the end of the program.
#include <functional>

#include "platform/tray.hpp"
#include "shell/application.hpp"

namespace quillwave {

using MakeTray = std::function<Result<std::unique_ptr<Tray>>(TraySpec)>;

// The tray kept for the rest of the run.
struct TrayState {
  std::shared_ptr<Tray> tray;
};

// A left click: the window "main" unminimised, shown and focused, then `show-main-window`.
void tray_click_handler(Application& app, TrayIconEvent event);
// "settings", "history", "toggle_polish" emit their events; "quit" exits with status 0.
void tray_menu_handler(Application& app, std::string_view item_id);

// The icon is the manifest's default window icon.
Result<void> build_tray(Application& app, const MakeTray& make_tray);

}  // namespace quillwave

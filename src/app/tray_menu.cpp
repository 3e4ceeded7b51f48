#include "app/tray_menu.hpp"

#include "app/keyring_access.hpp"

namespace quillwave {

void tray_click_handler(Application& app, TrayIconEvent event) {
  if (event != TrayIconEvent::activate) return;
  if (Window* window = app.window("main")) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  }
  (void)app.emit("show-main-window", nullptr);
}

void tray_menu_handler(Application& app, std::string_view item_id) {
  if (item_id == "quit")
    app.exit(0);
  else if (item_id == "history")
    (void)app.emit("open-history", nullptr);
  else if (item_id == "settings") {
    // The user who dismissed the keyring's prompt may be back to give the keys.
    if (auto* keyring = app.states().try_get<KeyringState>()) allow_keyring_prompt(*keyring);
    (void)app.emit("open-settings", nullptr);
  } else if (item_id == "toggle_polish")
    (void)app.emit("toggle-polish", nullptr);
}

Result<void> build_tray(Application& app, const MakeTray& make_tray) {
  const RgbaImage& icon = app.manifest().default_window_icon;
  TraySpec spec{
      .id = app.manifest().identity.identifier,
      .icon = {icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}},
      .menu = {{"settings", "Settings"},
               {"history", "History"},
               {"toggle_polish", "Toggle Polish ✨"},
               {"quit", "Quit"}},
      .on_icon = [&app](TrayIconEvent event) { tray_click_handler(app, event); },
      .on_menu_item = [&app](std::string_view id) { tray_menu_handler(app, id); },
  };
  auto tray = make_tray(std::move(spec));
  if (!tray) return fail(tray.error());
  app.states().manage(TrayState{std::move(*tray)});
  return {};
}

}  // namespace quillwave

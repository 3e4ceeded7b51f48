#include "app/setup.hpp"

#include <fmt/format.h>

#include "app/parse_hotkey.hpp"
#include "app/shortcut_handler.hpp"
#include "app/tray_menu.hpp"
#include "base/log.hpp"

namespace quillwave {

namespace {

constexpr std::string_view kSettingsFile = "settings.json";

std::string hotkey_refused_message(const Hotkey& hotkey, const std::string& reason,
                                   bool already_running, const std::filesystem::path& settings) {
  std::string choose = fmt::format(
      "To use another hotkey, set \"hotkey\" in {} to one such as \"Ctrl+Alt+Space\" and "
      "start Quillwave again.",
      settings.string());
  if (already_running)
    return fmt::format("Quillwave is already running, and it holds the hotkey {}. {}",
                       hotkey_text(hotkey), choose);
  return fmt::format("Quillwave cannot take its hotkey {}: {}. {}", hotkey_text(hotkey), reason,
                     choose);
}

}  // namespace

Hotkey configured_hotkey(StorePlugin& store) {
  if (!store.open(kSettingsFile)) return kDefaultHotkey;
  nlohmann::json text = store.get(kSettingsFile, "hotkey");
  if (!text.is_string()) return kDefaultHotkey;
  return parse_hotkey(text.get<std::string>()).value_or(kDefaultHotkey);
}

SetupHook app_setup(StorePlugin& store, SetupBackends backends) {
  return [&store, backends = std::move(backends)](Application& app) -> Result<void> {
    Hotkey hotkey = configured_hotkey(store);
    auto handler = [&app, hotkey](const Hotkey& shortcut, KeyState state) {
      shortcut_handler(app, hotkey, shortcut, state);
    };
    if (auto installed = install_global_shortcut_plugin(app, handler, backends.make_grabs);
        !installed)
      return installed;
    auto* state = app.states().try_get<GlobalShortcutState>();
    if (auto registered = state->registry->register_shortcut(hotkey); !registered) {
      bool already_running = backends.instance && backends.instance->held_elsewhere();
      std::string message = hotkey_refused_message(hotkey, registered.error(), already_running,
                                                   backends.settings_file);
      // Started again from the menu, the user is looking for the running one: it shows its
      // window, as a click on its tray icon does, which tells more than a notification.
      bool shown = already_running && backends.instance->ask_to_show();
      if (!shown && backends.tell_user) backends.tell_user(message);
      return fail(message);
    }
    if (backends.serve_commands)
      if (auto served = serve_session_commands_into(app, hotkey, backends.serve_commands); !served)
        log_line(fmt::format("quillwave --toggle and --cancel cannot reach Quillwave: {}",
                             served.error()));
    // Not holding the name (no session bus, or another Quillwave with another hotkey) changes
    // nothing but what a later start can tell.
    if (backends.instance)
      (void)backends.instance->hold([&app] { tray_click_handler(app, TrayIconEvent::activate); });
    start_hotkey_route(app, hotkey, backends.wayland,
                       [tell = backends.tell_user](const std::string& line) {
                         log_line(line);
                         if (tell) tell(line);
                       });
    if (backends.build_tray) return backends.build_tray(app);
    return {};
  };
}

}  // namespace quillwave

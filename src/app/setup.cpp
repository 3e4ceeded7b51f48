#include "app/setup.hpp"

#include "app/parse_hotkey.hpp"
#include "app/shortcut_handler.hpp"

namespace quillwave {

namespace {

constexpr std::string_view kSettingsFile = "settings.json";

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
    if (auto registered = state->registry->register_shortcut(hotkey); !registered)
      return registered;
    if (backends.build_tray) return backends.build_tray(app);
    return {};
  };
}

}  // namespace quillwave

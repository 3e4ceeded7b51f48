#pragma once
// The set-up hook, run once on the main thread after the window "main" exists: the hotkey from
// settings.json, the global-shortcut plugin with the hotkey registered, then the tray.
// Any failure of the last two is fatal to start-up.
#include <functional>

#include "app/global_shortcut_plugin.hpp"
#include "shell/builder.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

// The hotkey that settings.json names, or the default when the store cannot be opened, the key
// is missing or not a text, or the text is rejected.
Hotkey configured_hotkey(StorePlugin& store);

struct SetupBackends {
  MakeGlobalShortcuts make_grabs;
  std::function<Result<void>(Application&)> build_tray;  // none: no tray
};

SetupHook app_setup(StorePlugin& store, SetupBackends backends);

}  // namespace quillwave

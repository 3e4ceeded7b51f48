#pragma once
// The set-up hook, run once on the main thread after the window "main" exists: the hotkey from
// settings.json, the global-shortcut plugin with the hotkey registered, the commands and the
// route that bring the hotkey beyond the key grab, then the tray.
// Any failure of the last two is fatal to start-up; when the hotkey is the cause, the error says
// which chord, why, and how to choose another.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/global_shortcut_plugin.hpp"
#include "app/hotkey_route.hpp"
#include "app/session_command_handler.hpp"
#include "platform/session_instance.hpp"
#include "shell/builder.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

// The hotkey that settings.json names, or the default when the store cannot be opened, the key
// is missing or not a text, or the text is rejected.
Hotkey configured_hotkey(StorePlugin& store);

struct SetupBackends {
  MakeGlobalShortcuts make_grabs;
  std::function<Result<void>(Application&)> build_tray;  // none: no tray
  // Held once the hotkey is ours, and asked, when the hotkey is refused, whether another
  // Quillwave holds it, which is then asked to show its window. None: never asked.
  std::shared_ptr<SessionInstance> instance;
  // Also told what start-up says to the user: the error that a refused hotkey ends it with
  // (unless another Quillwave holds it and has shown its window), and the hotkey's route on a
  // Wayland login. None: told nothing.
  std::function<void(const std::string& message)> tell_user;
  // Where the user chooses the hotkey, as the error names it.
  std::filesystem::path settings_file = "settings.json";
  // Serves `quillwave --toggle` and `--cancel` from before the name is held. None: not served.
  ServeSessionCommands serve_commands;
  // A Wayland login, where the hotkey needs more than the key grab. None: an X11 login.
  std::optional<WaylandLogin> wayland;
};

SetupHook app_setup(StorePlugin& store, SetupBackends backends);

}  // namespace quillwave

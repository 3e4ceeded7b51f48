#pragma once
// The application's one response to system-wide shortcuts: the configured hotkey's press
// becomes `hotkey-pressed`, a press of any shortcut on Escape becomes `escape-pressed`.
// Releases, and failed emissions, give nothing.
#include "platform/global_shortcuts.hpp"
#include "shell/app_handle.hpp"

namespace quillwave {

void shortcut_handler(AppHandle& app, const Hotkey& configured, const Hotkey& shortcut,
                      KeyState state);

}  // namespace quillwave

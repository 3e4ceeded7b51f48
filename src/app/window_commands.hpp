#pragma once
// The overlay's window commands, the Escape shortcut and the accessibility commands; all run on
// the main thread and ignore the errors of the operations they ask for.
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"

namespace quillwave {

// Shown in front without taking the keyboard focus from the application that has it, and left
// unfocusable until something asks for the focus.
void show_without_focus(Window& window);

Result<nlohmann::json> show_overlay_no_focus_command(CommandContext& context);
Result<nlohmann::json> hide_overlay_command(CommandContext& context);
Result<nlohmann::json> set_overlay_topmost_command(CommandContext& context);
Result<nlohmann::json> register_escape_shortcut_command(CommandContext& context);
Result<nlohmann::json> unregister_escape_shortcut_command(CommandContext& context);
Result<nlohmann::json> open_accessibility_settings_command(CommandContext& context);
Result<nlohmann::json> check_accessibility_permission_command(CommandContext& context);

}  // namespace quillwave

#include "app/window_commands.hpp"

#include "app/focus_return.hpp"
#include "app/global_shortcut_plugin.hpp"
#include "platform/input_access.hpp"

namespace quillwave {

namespace {

// The calling window, or nothing when the shell has no window of that label.
Result<Window*> calling_window(CommandContext& context) {
  auto label = context.window();
  if (!label) return fail(label.error());
  return context.app->window(*label);
}

ShortcutRegistry* shortcut_registry(CommandContext& context) {
  auto* state = context.app->states().try_get<GlobalShortcutState>();
  return state ? state->registry.get() : nullptr;
}

}  // namespace

// A window shown for the bar stays unfocusable for as long as it shows: a window manager that
// reads the window's focus hint only after the map (sway does) would otherwise give it the
// focus, and the paste would go into the bar. A window already on screen is not mapped again
// and keeps what it has, so that the settings, the history or the onboarding, where the user
// types, can still take the keyboard. Asking for the focus, or a click on the window, makes it
// focusable again.
void show_without_focus(Window& window) {
  if (!window.state().visible) {
    (void)window.set_focusable(false);
    (void)window.show();
  }
  (void)window.set_always_on_top(true);
}

Result<nlohmann::json> show_overlay_no_focus_command(CommandContext& context) {
  auto window = calling_window(context);
  if (!window) return fail(window.error());
  note_focus(*context.app);  // the window the user dictates into, for a stop from the bar
  if (*window) show_without_focus(**window);
  return nullptr;
}

Result<nlohmann::json> hide_overlay_command(CommandContext& context) {
  auto window = calling_window(context);
  if (!window) return fail(window.error());
  if (*window) (void)(*window)->hide();
  return nullptr;
}

Result<nlohmann::json> set_overlay_topmost_command(CommandContext& context) {
  auto window = calling_window(context);
  if (!window) return fail(window.error());
  auto topmost = context.boolean("topmost");
  if (!topmost) return fail(topmost.error());
  if (*window) (void)(*window)->set_always_on_top(*topmost);
  return nullptr;
}

Result<nlohmann::json> register_escape_shortcut_command(CommandContext& context) {
  if (auto* registry = shortcut_registry(context)) (void)registry->register_shortcut(kEscapeHotkey);
  return nullptr;
}

Result<nlohmann::json> unregister_escape_shortcut_command(CommandContext& context) {
  if (auto* registry = shortcut_registry(context))
    (void)registry->unregister_shortcut(kEscapeHotkey);
  return nullptr;
}

Result<nlohmann::json> open_accessibility_settings_command(CommandContext&) {
  if (auto opened = open_accessibility_settings(); !opened) return fail(opened.error());
  return nullptr;
}

Result<nlohmann::json> check_accessibility_permission_command(CommandContext&) {
  return can_send_synthetic_input();
}

}  // namespace quillwave

#include "app/hotkey_route.hpp"

#include <fmt/format.h>

#include <ranges>

#include "app/hotkey_forms.hpp"
#include "app/parse_hotkey.hpp"
#include "app/shortcut_handler.hpp"
#include "base/log.hpp"

namespace quillwave {

namespace {

constexpr std::string_view kShortcutId = "dictation";
constexpr std::string_view kXwaylandLine =
    "This is a Wayland session: Quillwave runs through Xwayland, and its hotkey and Escape reach "
    "only X11 applications.";

std::string_view desktop_name(Desktop desktop) {
  switch (desktop) {
    case Desktop::gnome:
      return "gnome";
    case Desktop::kde:
      return "kde";
    case Desktop::sway:
      return "sway";
    case Desktop::hyprland:
      return "hyprland";
    case Desktop::other:
      break;
  }
  return "other";
}

std::string_view kind_name(HotkeyRoute::Kind kind) {
  switch (kind) {
    case HotkeyRoute::Kind::key_grab:
      return "keyGrab";
    case HotkeyRoute::Kind::pending:
      return "pending";
    case HotkeyRoute::Kind::portal:
      return "portal";
    case HotkeyRoute::Kind::command:
      break;
  }
  return "command";
}

// Where the user binds the command on this desktop.
std::string where_to_bind(const HotkeyRoute& route) {
  std::string line = config_line(route);
  switch (route.desktop) {
    case Desktop::gnome:
      return fmt::format(
          "in Settings, Keyboard, Custom Shortcuts (or with the button beside the hotkey in "
          "Quillwave's settings), with the command {}",
          route.toggle_command);
    case Desktop::sway:
      return fmt::format("in sway's config: {}", line);
    case Desktop::hyprland:
      return fmt::format("in Hyprland's config: {}", line);
    case Desktop::kde:
    case Desktop::other:
      break;
  }
  return fmt::format("in the desktop's keyboard settings, with the command {}",
                     route.toggle_command);
}

}  // namespace

Desktop desktop_of(std::string_view current_desktop, bool sway_socket) {
  for (auto part : current_desktop | std::views::split(':')) {
    std::string_view name(part.begin(), part.end());
    if (name == "GNOME") return Desktop::gnome;
    if (name == "KDE") return Desktop::kde;
    if (name == "sway") return Desktop::sway;
    if (name == "Hyprland") return Desktop::hyprland;
  }
  return sway_socket ? Desktop::sway : Desktop::other;
}

std::string config_line(const HotkeyRoute& route) {
  if (route.desktop == Desktop::sway)
    return fmt::format("bindsym {} exec {}", sway_chord(route.hotkey), route.toggle_command);
  if (route.desktop == Desktop::hyprland)
    return fmt::format("bind = {}, exec, {}", hyprland_chord(route.hotkey), route.toggle_command);
  return "";
}

std::string wayland_route_line(const HotkeyRoute& route) {
  std::string hotkey = hotkey_text(route.hotkey);
  if (route.kind == HotkeyRoute::Kind::portal)
    return fmt::format(
        "This is a Wayland session: Quillwave runs through Xwayland. Its hotkey works in every "
        "application through the desktop's global shortcuts, as {}; Escape reaches only X11 "
        "applications.",
        route.trigger.empty() ? hotkey : route.trigger);
  std::string problem =
      route.problem.empty()
          ? std::string()
          : fmt::format(" The desktop's global shortcuts did not take it: {}.", route.problem);
  return fmt::format(
      "{}{} To start and stop a dictation from every application, bind {} to the command {} "
      "{}.",
      kXwaylandLine, problem, hotkey, route.toggle_command, where_to_bind(route));
}

nlohmann::json route_json(const HotkeyRoute& route) {
  return {
      {"route", kind_name(route.kind)},
      {"hotkey", hotkey_text(route.hotkey)},
      {"desktop", desktop_name(route.desktop)},
      {"toggleCommand", route.toggle_command},
      {"cancelCommand", route.program.empty() ? "" : route.program + " --cancel"},
      {"configLine", config_line(route)},
      {"trigger", route.trigger},
      {"problem", route.problem},
  };
}

void start_hotkey_route(Application& app, const Hotkey& hotkey,
                        const std::optional<WaylandLogin>& wayland,
                        const std::function<void(const std::string&)>& tell) {
  auto route = std::make_shared<HotkeyRoute>();
  route->hotkey = hotkey;
  if (!wayland) {
    app.states().manage(HotkeyRouteState{route, nullptr});
    return;
  }
  route->kind = HotkeyRoute::Kind::pending;
  route->desktop = wayland->desktop;
  route->program = shell_word(wayland->program_path);
  route->toggle_command = route->program + " --toggle";
  auto settled = [&app, route, tell](ShortcutOutcome outcome) {
    if (route->kind == HotkeyRoute::Kind::portal) {  // the desktop changed the trigger since
      route->trigger = outcome.text;
      log_line(fmt::format("The desktop's global shortcuts now give Quillwave's hotkey as {}.",
                           outcome.text));
      (void)app.emit("hotkey-route-changed", route_json(*route));
      return;
    }
    if (outcome.kind == ShortcutOutcome::Kind::bound) {
      route->kind = HotkeyRoute::Kind::portal;
      route->trigger = outcome.text;
    } else {
      route->kind = HotkeyRoute::Kind::command;
      if (outcome.kind == ShortcutOutcome::Kind::refused) route->problem = outcome.text;
    }
    std::string line = wayland_route_line(*route);
    if (tell) tell(line);
    (void)app.emit("hotkey-route-changed", route_json(*route));
  };
  auto pressed = [&app, hotkey] { shortcut_handler(app, hotkey, hotkey, KeyState::pressed); };
  ShortcutRequest request{std::string(kShortcutId), "Start and stop a dictation",
                          portal_trigger(hotkey)};
  // The state is in place before the portal can answer.
  app.states().manage(HotkeyRouteState{route, nullptr});
  if (!wayland->bind) return settled(ShortcutOutcome{ShortcutOutcome::Kind::unavailable, ""});
  std::shared_ptr<DesktopShortcut> portal = wayland->bind(std::move(request), settled, pressed);
  app.states().try_get<HotkeyRouteState>()->portal = std::move(portal);
}

}  // namespace quillwave

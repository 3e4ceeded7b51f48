#pragma once
// How the hotkey reaches the program in this login session, chosen once at start. An X11 login:
// the key grab, in every application. A Wayland login: the key grab reaches X11 windows only
// (the program runs through Xwayland), so the desktop's global-shortcuts portal binds the hotkey
// where the session has one, and elsewhere the user binds `quillwave --toggle` in the desktop's
// own keyboard settings. The route is said once at start (standard error, and the desktop's
// notification when nobody reads that) and shown by the page. Main thread only.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/desktop_shortcut.hpp"
#include "platform/hotkey.hpp"
#include "shell/application.hpp"

namespace quillwave {

enum class Desktop { gnome, kde, sway, hyprland, other };

// The desktop named by XDG_CURRENT_DESKTOP (a colon-separated list), or sway when its socket is
// known.
Desktop desktop_of(std::string_view current_desktop, bool sway_socket);

struct HotkeyRoute {
  enum class Kind { key_grab, pending, portal, command };
  Kind kind = Kind::key_grab;
  Hotkey hotkey;
  Desktop desktop = Desktop::other;
  std::string program;         // the running program, as a word of a shell line
  std::string toggle_command;  // the program and --toggle
  std::string trigger;         // portal: the trigger as the desktop describes it
  std::string problem;         // command: why the portal does not serve it, when it was asked
};

// The line in the desktop's own configuration that binds the hotkey to the command, where the
// desktop has such a file (sway, Hyprland); empty elsewhere.
std::string config_line(const HotkeyRoute& route);
// What the start-up line says of a Wayland login's route.
std::string wayland_route_line(const HotkeyRoute& route);
// The route as the page reads it.
nlohmann::json route_json(const HotkeyRoute& route);

using BindDesktopShortcut = std::function<std::unique_ptr<DesktopShortcut>(
    ShortcutRequest request, std::function<void(ShortcutOutcome)> done,
    std::function<void()> pressed)>;

struct WaylandLogin {
  Desktop desktop = Desktop::other;
  std::string program_path;
  BindDesktopShortcut bind;  // the portal
};

struct HotkeyRouteState {
  std::shared_ptr<HotkeyRoute> route;
  std::shared_ptr<DesktopShortcut> portal;
};

// Starts the route for `hotkey`: the key grab alone without a Wayland login; with one, asks the
// portal and settles on it or on the command, then says so through `tell` (and the page through
// `hotkey-route-changed`).
void start_hotkey_route(Application& app, const Hotkey& hotkey,
                        const std::optional<WaylandLogin>& wayland,
                        const std::function<void(const std::string&)>& tell);

}  // namespace quillwave

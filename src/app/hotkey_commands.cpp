#include "app/hotkey_commands.hpp"

#include "app/gnome_shortcut.hpp"
#include "app/hotkey_route.hpp"

namespace quillwave {

namespace {

// GNOME's custom shortcut serves where the route is the command on GNOME.
bool offers_gnome_shortcut(const HotkeyRoute& route) {
  return route.desktop == Desktop::gnome && route.kind == HotkeyRoute::Kind::command;
}

nlohmann::json answer(const HotkeyRoute& route, const Result<GnomeShortcut>& shortcut) {
  nlohmann::json json = route_json(route);
  if (!offers_gnome_shortcut(route)) return json;
  if (!shortcut) {
    json["gnomeShortcut"] = {{"status", "unavailable"}, {"problem", shortcut.error()}};
    return json;
  }
  constexpr const char* kStatus[] = {"absent", "added", "taken"};
  json["gnomeShortcut"] = {{"status", kStatus[static_cast<int>(shortcut->status)]},
                           {"takenBy", shortcut->taken_by}};
  return json;
}

using Change = Result<GnomeShortcut> (*)(CustomKeybindings&, const std::string&, const Hotkey&);

Result<nlohmann::json> with_route(CommandContext& context, const MakeCustomKeybindings& make,
                                  Change change) {
  auto state = context.state<HotkeyRouteState>("HotkeyRouteState");
  if (!state) return fail(state.error());
  const HotkeyRoute& route = *(*state)->route;
  if (!offers_gnome_shortcut(route)) {
    if (change) return fail("GNOME's custom shortcuts are not the hotkey's route here");
    return answer(route, GnomeShortcut{});
  }
  auto keybindings = make();
  if (!keybindings) {
    if (change) return fail(keybindings.error());
    return answer(route, fail(keybindings.error()));
  }
  if (!change)
    return answer(route, gnome_shortcut(**keybindings, route.toggle_command, route.hotkey));
  auto changed = change(**keybindings, route.toggle_command, route.hotkey);
  if (!changed) return fail(changed.error());
  return answer(route, changed);
}

}  // namespace

Result<nlohmann::json> get_hotkey_route_command(CommandContext& context,
                                                const MakeCustomKeybindings& make) {
  return with_route(context, make, nullptr);
}

Result<nlohmann::json> add_gnome_shortcut_command(CommandContext& context,
                                                  const MakeCustomKeybindings& make) {
  return with_route(context, make, add_gnome_shortcut);
}

Result<nlohmann::json> remove_gnome_shortcut_command(CommandContext& context,
                                                     const MakeCustomKeybindings& make) {
  return with_route(context, make, remove_gnome_shortcut);
}

}  // namespace quillwave

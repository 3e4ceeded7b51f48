#pragma once
// The page's commands about the hotkey's route: which one serves (get_hotkey_route) and, on
// GNOME without the global-shortcuts portal, its custom shortcut for `quillwave --toggle`
// (add_gnome_shortcut, remove_gnome_shortcut), each answering the route as get_hotkey_route
// does.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "platform/custom_keybindings.hpp"

namespace quillwave {

using MakeCustomKeybindings = std::function<Result<std::unique_ptr<CustomKeybindings>>()>;

Result<nlohmann::json> get_hotkey_route_command(CommandContext& context,
                                                const MakeCustomKeybindings& make);
Result<nlohmann::json> add_gnome_shortcut_command(CommandContext& context,
                                                  const MakeCustomKeybindings& make);
Result<nlohmann::json> remove_gnome_shortcut_command(CommandContext& context,
                                                     const MakeCustomKeybindings& make);

}  // namespace quillwave

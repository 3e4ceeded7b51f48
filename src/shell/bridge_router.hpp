#pragma once
// Routes one command call from the page: "plugin:NAME|CMD" to the plugin after the access
// check, every other name to the application's command handler.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/command_call.hpp"
#include "shell/plugin.hpp"

namespace quillwave {

using AccessCheck = std::function<bool(std::string_view command, std::string_view window_label)>;
using InvokeHandler = std::function<bool(CommandCall call, const AppHandlePtr& app)>;

struct BridgeRoutes {
  std::function<Plugin*(std::string_view name)> find_plugin;
  AccessCheck allows;
  InvokeHandler handler;
};

// Answers the call exactly once, or hands it to a task that will; never throws.
void route_call(CommandCall call, const BridgeRoutes& routes, const AppHandlePtr& app);

// One message posted by the page: `{id, cmd, args}`. A message that cannot be read whole but
// whose id can still be read (a lone UTF-16 surrogate in a text, nesting past the limit) comes
// with `unreadable` set: the call is answered with that error. Empty for anything else malformed.
struct PageMessage {
  std::uint64_t id = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::string unreadable;
};
std::optional<PageMessage> parse_page_message(std::string_view text);

}  // namespace quillwave

#include "shell/bridge_router.hpp"

#include <fmt/format.h>

#include "shell/access_list.hpp"

namespace quillwave {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr int kMaxMessageDepth = 128;

void route_to_plugin(CommandCall& call, const BridgeRoutes& routes, const AppHandlePtr& app) {
  Responder& responder = *call.responder;
  if (!routes.allows(call.name, call.window_label)) {
    responder.reject(acl_refusal_text(call.name));
    return;
  }
  std::string_view rest = std::string_view(call.name).substr(kPluginPrefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) {
    responder.reject(fmt::format("Command {} not found", call.name));
    return;
  }
  std::string_view plugin_name = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  Plugin* plugin = routes.find_plugin(plugin_name);
  if (!plugin) {
    // Granted by the list, but this program has no such plugin.
    responder.reject(not_implemented_text(plugin_name, command));
    return;
  }
  Result<nlohmann::json> result =
      plugin->call(PluginCall{command, call.args, call.window_label, *app});
  if (result)
    responder.resolve(*result);
  else
    responder.reject(result.error());
}

}  // namespace

void route_call(CommandCall call, const BridgeRoutes& routes, const AppHandlePtr& app) {
  std::shared_ptr<Responder> responder = call.responder;
  std::string name = call.name;
  try {
    if (name.starts_with(kPluginPrefix)) {
      route_to_plugin(call, routes, app);
      return;
    }
    if (!routes.handler || !routes.handler(std::move(call), app))
      responder->reject(fmt::format("Command {} not found", name));
  } catch (const std::exception& error) {
    responder->reject(fmt::format("{} failed: {}", name, error.what()));
  } catch (...) {
    responder->reject(fmt::format("{} failed", name));
  }
}

std::optional<PageMessage> parse_page_message(std::string_view text) {
  // Values nested deeper than any call needs are refused: building, copying or writing them
  // recurses once per level and would overflow the stack.
  bool too_deep = false;
  nlohmann::json message = nlohmann::json::parse(
      text,
      [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxMessageDepth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep || !message.is_object()) return std::nullopt;
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0)
    return std::nullopt;
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  PageMessage parsed{id->get<std::uint64_t>(), cmd->get<std::string>()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null())
    parsed.args = *args;
  return parsed;
}

}  // namespace quillwave

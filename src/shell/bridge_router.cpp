#include "shell/bridge_router.hpp"

#include <fmt/format.h>

#include "base/json_depth.hpp"
#include "shell/access_list.hpp"

namespace quillwave {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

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

// Reads the top-level `id` and `cmd` of a message that does not parse whole, as far as the
// reader gets, so that the call can still be answered with the reason.
class CallHeaderReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<PageMessage> header() const {
    if (!id || *id == 0 || problem.empty()) return std::nullopt;
    PageMessage message{*id, cmd.value_or("")};
    message.unreadable = cmd ? fmt::format("invalid message for command `{}`: {}", *cmd, problem)
                             : fmt::format("invalid message: {}", problem);
    return message;
  }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && key_ == "id") id = value;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_ == "cmd") cmd = value;
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // Without the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = error.what();
    if (auto tag_end = what.find("] "); tag_end != std::string_view::npos)
      what.remove_prefix(tag_end + 2);
    problem = what;
    return false;
  }

  std::optional<std::uint64_t> id;
  std::optional<std::string> cmd;
  std::string problem;

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    problem = fmt::format("values are nested deeper than {} levels", kMaxJsonDepth);
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

std::optional<PageMessage> read_call_header(std::string_view text) {
  CallHeaderReader reader;
  nlohmann::json::sax_parse(text, &reader);
  return reader.header();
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
  nlohmann::json message = parse_json_within_depth(text);
  if (message.is_discarded()) return read_call_header(text);
  if (!message.is_object()) return std::nullopt;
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

#include "app/command_context.hpp"

#include <fmt/format.h>

namespace quillwave {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace {

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

}  // namespace

std::string type_mismatch_text(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

Result<const nlohmann::json*> CommandContext::lookup(std::string_view key, bool required) const {
  if (call.bytes_payload)
    return fail(invalid_args_text(
        key, call.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    call.name, key)));
  const nlohmann::json* value = nullptr;
  if (call.args.is_object()) {
    auto found = call.args.find(key);
    if (found != call.args.end()) value = &*found;
  }
  if (!value && required)
    return fail(invalid_args_text(
        key, call.name, fmt::format("command {} missing required key {}", call.name, key)));
  return value;
}

Result<std::string> CommandContext::text(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return fail(value.error());
  if (!(*value)->is_string())
    return fail(invalid_args_text(key, call.name, type_mismatch_text(**value, "a string")));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> CommandContext::optional_text(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return fail(value.error());
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string())
    return fail(invalid_args_text(key, call.name, type_mismatch_text(**value, "a string")));
  return (*value)->get<std::string>();
}

Result<bool> CommandContext::boolean(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return fail(value.error());
  if (!(*value)->is_boolean())
    return fail(invalid_args_text(key, call.name, type_mismatch_text(**value, "a boolean")));
  return (*value)->get<bool>();
}

Result<std::string> CommandContext::window() const {
  if (!call.webview_is_window) return fail("current webview is not a WebviewWindow");
  return call.window_label;
}

std::string CommandContext::unregistered_state_text(std::string_view type_name) const {
  return fmt::format(
      "state not managed for field `state` on command `{}`: no `{}` was registered at start-up",
      call.name, type_name);
}

}  // namespace quillwave

#include "shell/plugins/plugin_args.hpp"

#include <fmt/format.h>

namespace quillwave {

namespace {

const nlohmann::json* find(const PluginCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

std::string mismatch(const PluginCall& call, std::string_view key, const nlohmann::json& found,
                     std::string_view expected) {
  return plugin_args_text(
      call, key, fmt::format("invalid type: {}, expected {}", found.type_name(), expected));
}

}  // namespace

std::string plugin_args_text(const PluginCall& call, std::string_view key,
                             std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason);
}

Result<const nlohmann::json*> value_arg(const PluginCall& call, std::string_view key) {
  if (const nlohmann::json* value = find(call, key)) return value;
  return fail(plugin_args_text(
      call, key, fmt::format("command {} missing required key {}", call.command, key)));
}

Result<std::string> text_arg(const PluginCall& call, std::string_view key) {
  auto value = value_arg(call, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(mismatch(call, key, **value, "a string"));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> optional_text_arg(const PluginCall& call, std::string_view key) {
  const nlohmann::json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(mismatch(call, key, *value, "a string"));
  return value->get<std::string>();
}

Result<std::uint64_t> unsigned_arg(const PluginCall& call, std::string_view key) {
  auto value = value_arg(call, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_number_unsigned() &&
      !((*value)->is_number_integer() && (*value)->get<std::int64_t>() >= 0))
    return fail(mismatch(call, key, **value, "a non-negative whole number"));
  return (*value)->get<std::uint64_t>();
}

}  // namespace quillwave

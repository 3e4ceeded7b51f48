#include "shell/plugin_args.hpp"

#include <fmt/format.h>

namespace quillwave {

namespace {
const nlohmann::json kNull;
}

std::string PluginArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

const nlohmann::json& PluginArgs::optional(std::string_view key) const {
  if (!args_.is_object()) return kNull;
  auto found = args_.find(key);
  return found == args_.end() ? kNull : *found;
}

Result<nlohmann::json> PluginArgs::required(std::string_view key) const {
  if (args_.is_object())
    if (auto found = args_.find(key); found != args_.end()) return *found;
  return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
}

Result<std::string> PluginArgs::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return fail(value.error());
  if (!value->is_string()) return fail(invalid(key, "expected a string, found " + value->dump()));
  return value->get<std::string>();
}

Result<bool> PluginArgs::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return fail(value.error());
  if (!value->is_boolean()) return fail(invalid(key, "expected a boolean, found " + value->dump()));
  return value->get<bool>();
}

Result<std::uint64_t> PluginArgs::unsigned_number(std::string_view key) const {
  auto value = required(key);
  if (!value) return fail(value.error());
  if (!value->is_number_integer() || value->get<std::int64_t>() < 0)
    return fail(invalid(key, "expected a non-negative integer, found " + value->dump()));
  return value->get<std::uint64_t>();
}

Result<double> PluginArgs::number(std::string_view key) const {
  auto value = required(key);
  if (!value) return fail(value.error());
  if (!value->is_number()) return fail(invalid(key, "expected a number, found " + value->dump()));
  return value->get<double>();
}

}  // namespace quillwave

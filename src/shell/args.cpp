#include "shell/args.hpp"

#include <fmt/format.h>

#include <limits>

namespace quillwave {

namespace {

const nlohmann::json kNull;

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args_text(key, command_, reason);
}

Result<const nlohmann::json*> Args::lookup(std::string_view key, bool required) const {
  if (bytes_payload_)
    return fail(invalid(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command_, key)));
  const nlohmann::json* value = nullptr;
  if (args_.is_object()) {
    auto found = args_.find(key);
    if (found != args_.end()) value = &*found;
  }
  if (!value && required)
    return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return value;
}

Result<const nlohmann::json*> Args::value(std::string_view key) const {
  return lookup(key, true);
}

const nlohmann::json& Args::optional(std::string_view key) const {
  if (!args_.is_object()) return kNull;
  auto found = args_.find(key);
  return found == args_.end() ? kNull : *found;
}

Result<std::string> Args::text(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(invalid(key, type_mismatch_text(**value, "a string")));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return fail(value.error());
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return fail(invalid(key, type_mismatch_text(**value, "a string")));
  return (*value)->get<std::string>();
}

Result<bool> Args::boolean(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return fail(value.error());
  if (!(*value)->is_boolean()) return fail(invalid(key, type_mismatch_text(**value, "a boolean")));
  return (*value)->get<bool>();
}

Result<double> Args::number(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return fail(value.error());
  if (!(*value)->is_number()) return fail(invalid(key, type_mismatch_text(**value, "a number")));
  return (*value)->get<double>();
}

Result<std::uint64_t> Args::bounded_unsigned(std::string_view key, const nlohmann::json& value,
                                             std::uint64_t max, std::string_view expected) const {
  if (!value.is_number_integer()) return fail(invalid(key, type_mismatch_text(value, expected)));
  bool in_range = value.is_number_unsigned()
                      ? value.get<std::uint64_t>() <= max
                      : value.get<std::int64_t>() >= 0 && value.get<std::uint64_t>() <= max;
  if (!in_range)
    return fail(invalid(
        key, fmt::format("invalid value: integer `{}`, expected {}", value.dump(), expected)));
  return value.get<std::uint64_t>();
}

Result<std::uint64_t> Args::unsigned_number(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return fail(value.error());
  return bounded_unsigned(key, **value, std::numeric_limits<std::uint64_t>::max(),
                          "a non-negative integer");
}

Result<std::optional<std::uint8_t>> Args::optional_u8(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return fail(value.error());
  if (!*value || (*value)->is_null()) return std::optional<std::uint8_t>();
  auto number = bounded_unsigned(key, **value, 255, "an unsigned 8-bit integer");
  if (!number) return fail(number.error());
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*number));
}

}  // namespace quillwave

#pragma once
// Readers for a plugin command's arguments, answering the same texts as the application's own
// commands: "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace quillwave {

std::string plugin_args_text(const PluginCall& call, std::string_view key, std::string_view reason);

// Any JSON value, null included; fails when the key is missing.
Result<const nlohmann::json*> value_arg(const PluginCall& call, std::string_view key);
Result<std::string> text_arg(const PluginCall& call, std::string_view key);
// A missing or null value counts as not given.
Result<std::optional<std::string>> optional_text_arg(const PluginCall& call, std::string_view key);
Result<std::uint64_t> unsigned_arg(const PluginCall& call, std::string_view key);

}  // namespace quillwave

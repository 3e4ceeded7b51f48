#pragma once
// Argument readers of the shell's own plugins, with the same texts as the application's.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace quillwave {

class PluginArgs {
 public:
  PluginArgs(const nlohmann::json& args, std::string_view command)
      : args_(args), command_(command) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> unsigned_number(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  // The value under key, or null when it is missing.
  const nlohmann::json& optional(std::string_view key) const;
  // The value under key; fails when it is missing.
  Result<nlohmann::json> required(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json& args_;
  std::string_view command_;
};

}  // namespace quillwave

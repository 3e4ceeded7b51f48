#pragma once
// Readers for a command's JSON arguments, shared by the application's commands and the shell's
// plugins so that every command answers the same error texts.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_mismatch.hpp"
#include "base/result.hpp"

namespace quillwave {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

class Args {
 public:
  // bytes_payload: the call carried raw bytes, so every keyed read fails.
  Args(const nlohmann::json& args, std::string_view command, bool bytes_payload = false)
      : args_(args), command_(command), bytes_payload_(bytes_payload) {}

  Result<std::string> text(std::string_view key) const;
  // A missing or null value counts as not given.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> unsigned_number(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  // The optional 0-255 integer under key; null or missing means not given.
  Result<std::optional<std::uint8_t>> optional_u8(std::string_view key) const;
  // Any value, null included; fails when the key is missing.
  Result<const nlohmann::json*> value(std::string_view key) const;
  // The value under key, or null when it is missing.
  const nlohmann::json& optional(std::string_view key) const;

  // The invalid-args text for key in this command.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  // The raw value under key, or the error for a missing key / bytes payload. A null result
  // means "missing" for an optional argument.
  Result<const nlohmann::json*> lookup(std::string_view key, bool required) const;
  // A whole number in 0..max; other integers are out of range, anything else a mismatch.
  Result<std::uint64_t> bounded_unsigned(std::string_view key, const nlohmann::json& value,
                                         std::uint64_t max, std::string_view expected) const;

  const nlohmann::json& args_;
  std::string_view command_;
  bool bytes_payload_;
};

}  // namespace quillwave

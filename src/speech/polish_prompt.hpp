#pragma once
// The two chat messages that ask a model to clean up a raw transcript.
#include <cstdint>
#include <optional>
#include <string>

namespace quillwave {

struct PolishPrompt {
  std::string system;
  std::string user;
};

// An absent intensity counts as 50.
PolishPrompt build_polish_prompt(const std::string& text,
                                 const std::optional<std::string>& language,
                                 const std::optional<std::string>& preset,
                                 std::optional<std::uint8_t> intensity);

}  // namespace quillwave

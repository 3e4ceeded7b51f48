#pragma once
// The page's transcription and polishing commands: their arguments read in the page's order,
// then the speech services called with them.
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "base/awaitable.hpp"
#include "speech/provider_config.hpp"

namespace quillwave {

Awaitable<Result<nlohmann::json>> process_audio_command(CommandContext& context,
                                                        ProviderLookup providers);
Awaitable<Result<nlohmann::json>> polish_text_command(CommandContext& context,
                                                      ProviderLookup providers);

}  // namespace quillwave

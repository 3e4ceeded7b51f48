#pragma once
// process_audio: the finished recording turned into text, by the realtime session when one is
// live, else by uploading it to the provider's transcription endpoint.
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "speech/provider_config.hpp"

namespace quillwave {

Result<nlohmann::json> process_audio(CommandContext& context, const ProviderLookup& providers);

}  // namespace quillwave

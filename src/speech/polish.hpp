#pragma once
// polish_text: a transcript corrected by the provider's chat model, streamed to the page as
// `polish-event` fragments while it arrives.
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "speech/provider_config.hpp"

namespace quillwave {

Result<nlohmann::json> polish_text(CommandContext& context, const ProviderLookup& providers);

}  // namespace quillwave

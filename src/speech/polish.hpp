#pragma once
// polish_text: a transcript corrected by the provider's chat model, streamed to the page as
// `polish-event` fragments while it arrives.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/awaitable.hpp"
#include "base/event_sink.hpp"
#include "base/result.hpp"
#include "speech/provider_config.hpp"

namespace quillwave {

// The page's transcript and choices for one polish.
struct PolishRequest {
  std::string text;
  std::string api_key;
  std::optional<std::string> language;
  std::optional<std::string> provider;
  std::optional<std::string> preset;
  std::optional<std::uint8_t> intensity;
};

Awaitable<Result<std::string>> polish_text(std::shared_ptr<EventSink> events, PolishRequest request,
                                           ProviderLookup providers);

}  // namespace quillwave

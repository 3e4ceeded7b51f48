#pragma once
// Where a provider's OpenAI-compatible API lives and which models it is asked for.
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.hpp"

namespace quillwave {

struct ProviderConfig {
  std::string base_url;  // without a trailing slash
  std::string api_key;   // exactly as received
  std::string stt_model;
  std::string chat_model;
  HttpClientPtr client;
};

// The provider name is compared fully lower-cased; an absent or unknown name selects Groq.
ProviderConfig provider_config(const std::optional<std::string>& provider,
                               const std::string& api_key,
                               const std::optional<std::string>& stt_model_override);

// How a command finds its provider; the command table binds provider_config.
using ProviderLookup = std::function<ProviderConfig(const std::optional<std::string>& provider,
                                                    const std::string& api_key,
                                                    const std::optional<std::string>& stt_model)>;

}  // namespace quillwave

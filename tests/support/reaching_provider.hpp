#pragma once
// The provider table pointed at a local test server.
#include <optional>
#include <string>

#include "speech/provider_config.hpp"
#include "support/http_test_server.hpp"

namespace quillwave::testing {

// The real provider rows with the address and client replaced.
inline ProviderLookup reaching(std::string base_url, HttpClientPtr client = http_client()) {
  return [=](const std::optional<std::string>& provider, const std::string& api_key,
             const std::optional<std::string>& stt_model) {
    ProviderConfig config = provider_config(provider, api_key, stt_model);
    config.base_url = base_url;
    config.client = client;
    return config;
  };
}

}  // namespace quillwave::testing

#pragma once
// What the speech commands need to reach a local test server.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "app/command_context.hpp"
#include "speech/provider_config.hpp"
#include "support/fake_app.hpp"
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

// Runs a command body the way the dispatcher would, against a fake application.
template <class Body>
Result<nlohmann::json> run_command(std::shared_ptr<FakeApp> app, std::string name,
                                   nlohmann::json args, Body body) {
  CommandCall call{.name = std::move(name), .args = std::move(args)};
  CommandContext context{call, app};
  return body(context);
}

}  // namespace quillwave::testing

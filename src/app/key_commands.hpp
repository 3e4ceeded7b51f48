#pragma once
// Command bodies of the API-key commands: read the page's arguments, answer the stored key
// (or null) and the store's error texts.
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "platform/secret_store.hpp"

namespace quillwave {

Result<nlohmann::json> get_api_key_command(CommandContext& context, SecretStore& store);
Result<nlohmann::json> set_api_key_command(CommandContext& context, SecretStore& store);
Result<nlohmann::json> delete_api_key_command(CommandContext& context, SecretStore& store);
Result<nlohmann::json> get_provider_api_key_command(CommandContext& context, SecretStore& store);
Result<nlohmann::json> set_provider_api_key_command(CommandContext& context, SecretStore& store);

}  // namespace quillwave

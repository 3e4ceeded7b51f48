#pragma once
// Command bodies of the API-key commands: each reads the page's arguments at once and gives the
// work that answers the stored key (or null) and the store's error texts, to be run on the store
// wherever the caller runs store calls.
#include "app/command_context.hpp"
#include "app/keyring_access.hpp"

namespace quillwave {

Result<KeyringWork> get_api_key_command(CommandContext& context);
Result<KeyringWork> set_api_key_command(CommandContext& context);
Result<KeyringWork> delete_api_key_command(CommandContext& context);
Result<KeyringWork> get_provider_api_key_command(CommandContext& context);
Result<KeyringWork> set_provider_api_key_command(CommandContext& context);

}  // namespace quillwave

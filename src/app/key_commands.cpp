#include "app/key_commands.hpp"

#include <algorithm>

#include "app/api_keys.hpp"

namespace quillwave {

namespace {

Result<nlohmann::json> key_or_null(const std::optional<std::string>& key) {
  if (!key) return nullptr;
  return *key;
}

Result<nlohmann::json> null_or_error(const Result<void>& done) {
  if (!done) return fail(done.error());
  return nullptr;
}

// The provider's name: the store takes the account as a C string, so a NUL would cut it short
// and reach another account, and control characters belong in no name.
Result<std::string> key_name(CommandContext& context) {
  auto name = context.text("name");
  if (!name) return name;
  auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  if (std::ranges::any_of(*name, is_control))
    return fail(std::string("Invalid key name: it contains a NUL or another control character"));
  return name;
}

}  // namespace

Result<KeyringWork> get_api_key_command(CommandContext&) {
  return
      [](SecretStore& store) -> Result<nlohmann::json> { return key_or_null(get_api_key(store)); };
}

Result<KeyringWork> set_api_key_command(CommandContext& context) {
  auto key = context.text("key");
  if (!key) return fail(key.error());
  return [key = std::move(*key)](SecretStore& store) {
    return null_or_error(set_api_key(store, key));
  };
}

Result<KeyringWork> delete_api_key_command(CommandContext&) {
  return [](SecretStore& store) { return null_or_error(delete_api_key(store)); };
}

Result<KeyringWork> get_provider_api_key_command(CommandContext& context) {
  auto name = key_name(context);
  if (!name) return fail(name.error());
  return [name = std::move(*name)](SecretStore& store) {
    return key_or_null(get_provider_api_key(store, name));
  };
}

Result<KeyringWork> set_provider_api_key_command(CommandContext& context) {
  auto name = key_name(context);
  if (!name) return fail(name.error());
  auto key = context.text("key");
  if (!key) return fail(key.error());
  return [name = std::move(*name), key = std::move(*key)](SecretStore& store) {
    return null_or_error(set_provider_api_key(store, name, key));
  };
}

}  // namespace quillwave

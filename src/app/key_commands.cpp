#include "app/key_commands.hpp"

#include <algorithm>

#include "app/api_keys.hpp"

namespace quillwave {

namespace {

nlohmann::json key_or_null(const std::optional<std::string>& key) {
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

Result<nlohmann::json> get_api_key_command(CommandContext&, SecretStore& store) {
  return key_or_null(get_api_key(store));
}

Result<nlohmann::json> set_api_key_command(CommandContext& context, SecretStore& store) {
  auto key = context.text("key");
  if (!key) return fail(key.error());
  return null_or_error(set_api_key(store, *key));
}

Result<nlohmann::json> delete_api_key_command(CommandContext&, SecretStore& store) {
  return null_or_error(delete_api_key(store));
}

Result<nlohmann::json> get_provider_api_key_command(CommandContext& context, SecretStore& store) {
  auto name = key_name(context);
  if (!name) return fail(name.error());
  return key_or_null(get_provider_api_key(store, *name));
}

Result<nlohmann::json> set_provider_api_key_command(CommandContext& context, SecretStore& store) {
  auto name = key_name(context);
  if (!name) return fail(name.error());
  auto key = context.text("key");
  if (!key) return fail(key.error());
  return null_or_error(set_provider_api_key(store, *name, *key));
}

}  // namespace quillwave

#include "app/key_commands.hpp"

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
  auto name = context.text("name");
  if (!name) return fail(name.error());
  return key_or_null(get_provider_api_key(store, *name));
}

Result<nlohmann::json> set_provider_api_key_command(CommandContext& context, SecretStore& store) {
  auto name = context.text("name");
  if (!name) return fail(name.error());
  auto key = context.text("key");
  if (!key) return fail(key.error());
  return null_or_error(set_provider_api_key(store, *name, *key));
}

}  // namespace quillwave

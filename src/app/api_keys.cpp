#include "app/api_keys.hpp"

#include <fmt/format.h>

namespace quillwave {

namespace {

SecretEntry entry_for(std::string_view account) {
  return {std::string(kKeyService), std::string(account)};
}

std::optional<std::string> read_key(SecretStore& store, std::string_view account) {
  auto secret = store.read(entry_for(account));
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

Result<void> as_reply(const SecretResult<void>& done) {
  if (!done) return fail(secret_error_text(done.error()));
  return {};
}

}  // namespace

std::string provider_key_account(std::string_view provider) {
  return fmt::format("{}_api_key", provider);
}

std::string secret_error_text(const SecretError& error) {
  switch (error.kind) {
    case SecretError::Kind::not_found:
      return "No matching entry found in secure storage";
    case SecretError::Kind::no_access:
    case SecretError::Kind::locked:
      return fmt::format("Couldn't access platform secure storage: {}", error.detail);
    case SecretError::Kind::failure:
      break;
  }
  return fmt::format("Platform secure storage failure: {}", error.detail);
}

std::optional<std::string> get_api_key(SecretStore& store) {
  return read_key(store, kSingleKeyAccount);
}

Result<void> set_api_key(SecretStore& store, std::string_view key) {
  return as_reply(store.write(entry_for(kSingleKeyAccount), key));
}

Result<void> delete_api_key(SecretStore& store) {
  return as_reply(store.remove(entry_for(kSingleKeyAccount)));
}

std::optional<std::string> get_provider_api_key(SecretStore& store, std::string_view name) {
  return read_key(store, provider_key_account(name));
}

Result<void> set_provider_api_key(SecretStore& store, std::string_view name, std::string_view key) {
  SecretEntry entry = entry_for(provider_key_account(name));
  if (key.empty()) {
    (void)store.remove(entry);
    return {};
  }
  return as_reply(store.write(entry, key));
}

}  // namespace quillwave

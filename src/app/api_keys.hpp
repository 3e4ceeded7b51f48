#pragma once
// The five API-key commands: keys kept in the credential store under the service "quillwave",
// one account per provider ("{name}_api_key") and "openai_api_key" for the single-key commands.
// Readers answer nothing on any store problem; writers answer the store's error text.
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace quillwave {

inline constexpr std::string_view kKeyService = "quillwave";
inline constexpr std::string_view kSingleKeyAccount = "openai_api_key";

// "{provider}_api_key", the name used unchanged ("Groq" and "groq" are two accounts).
std::string provider_key_account(std::string_view provider);

// The reply text for a store failure.
std::string secret_error_text(const SecretError& error);

std::optional<std::string> get_api_key(SecretStore& store);
Result<void> set_api_key(SecretStore& store, std::string_view key);
Result<void> delete_api_key(SecretStore& store);
std::optional<std::string> get_provider_api_key(SecretStore& store, std::string_view name);
// An empty key deletes the provider's item instead, and never fails.
Result<void> set_provider_api_key(SecretStore& store, std::string_view name, std::string_view key);

}  // namespace quillwave

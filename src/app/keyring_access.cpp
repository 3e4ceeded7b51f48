#include "app/keyring_access.hpp"

#include <boost/asio/strand.hpp>

#include "base/blocking_pool.hpp"

namespace quillwave {

KeyringState make_keyring_state() {
  return KeyringState{.calls = boost::asio::make_strand(blocking_pool().get_executor())};
}

void allow_keyring_prompt(const KeyringState& state) {
  if (auto prompt = state.prompt->lock()) (*prompt)->dismissed = false;
}

template <class Call>
auto PromptingSecretStore::unlocking(Call call) -> decltype(call()) {
  auto result = call();
  if (result || result.error().kind != SecretError::Kind::locked) return result;
  if (!unlock()) return result;
  return call();
}

bool PromptingSecretStore::unlock() {
  {
    auto prompt = state_.prompt->lock();
    if (!prompt || (*prompt)->dismissed) return false;
  }
  // Not held while the prompt is up: opening the settings meanwhile must not wait for it.
  if (store_.unlock()) return true;
  if (auto prompt = state_.prompt->lock()) (*prompt)->dismissed = true;
  return false;
}

SecretResult<std::string> PromptingSecretStore::read(const SecretEntry& entry) {
  return unlocking([&] { return store_.read(entry); });
}

SecretResult<void> PromptingSecretStore::write(const SecretEntry& entry, std::string_view secret) {
  allow_keyring_prompt(state_);
  return unlocking([&] { return store_.write(entry, secret); });
}

SecretResult<void> PromptingSecretStore::remove(const SecretEntry& entry) {
  allow_keyring_prompt(state_);
  return unlocking([&] { return store_.remove(entry); });
}

}  // namespace quillwave

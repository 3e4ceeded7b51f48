#pragma once
// How the key commands reach the credential store: one call at a time, off the main thread
// (an unlock prompt waits for the user, and the tray, the page and the hotkey go on meanwhile),
// and at most one unlock prompt per start: once the user has dismissed it, every key read of
// this start answers as locked at once, until the user saves a key or opens the settings again.
#include <memory>

#include "base/awaitable.hpp"
#include "base/mutexed.hpp"
#include "platform/secret_store.hpp"

namespace quillwave {

struct KeyringPrompt {
  bool dismissed = false;
};

struct KeyringState {
  std::shared_ptr<Mutexed<KeyringPrompt>> prompt = std::make_shared<Mutexed<KeyringPrompt>>();
  // Every store call of the key commands runs here, in the order asked, one at a time.
  Executor calls;
};

// The calls run on a strand of the blocking pool.
KeyringState make_keyring_state();

// The user opens the settings, or saves a key: the store may ask for its unlock again.
void allow_keyring_prompt(const KeyringState& state);

// The store behind that rule: a call that finds the collection locked asks for its unlock
// (unless dismissed before, for a read) and is made again once it is open.
class PromptingSecretStore : public SecretStore {
 public:
  PromptingSecretStore(SecretStore& store, const KeyringState& state)
      : store_(store), state_(state) {}
  SecretResult<std::string> read(const SecretEntry& entry) override;
  SecretResult<void> write(const SecretEntry& entry, std::string_view secret) override;
  SecretResult<void> remove(const SecretEntry& entry) override;
  bool unlock() override;

 private:
  template <class Call>
  auto unlocking(Call call) -> decltype(call());

  SecretStore& store_;
  const KeyringState& state_;
};

}  // namespace quillwave

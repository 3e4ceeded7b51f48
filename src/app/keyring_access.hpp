#pragma once
// How the key commands reach the credential store: one call at a time, off the main thread
// (an unlock prompt waits for the user, and the tray, the page and the hotkey go on meanwhile),
// and at most one unlock prompt per start: once the user has dismissed it, every key read of
// this start answers as locked at once, until the user saves a key or opens the settings again.
// A Secret Service that does not answer (a hung daemon) holds nothing up for long: once it has
// worked on one call for a few seconds without an answer, that call and every one waiting
// behind it is answered as out of reach (a call asked meanwhile at once), and a call given up
// before it began never begins. The time an unlock prompt waits for the user does not count.
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/awaitable.hpp"
#include "base/mutexed.hpp"
#include "base/result.hpp"
#include "platform/secret_store.hpp"

namespace quillwave {

// How long a key call waits for a Secret Service that answers nothing.
inline constexpr std::chrono::milliseconds kKeyringAnswerBound{3000};

// The answer of a key call given up, readers included: the page tells it from a missing key.
inline constexpr std::string_view kKeyringSilentText =
    "Couldn't access platform secure storage: the keyring does not answer";

struct KeyringPrompt {
  bool dismissed = false;
};

// What the bound looks at.
struct KeyringProgress {
  // When the service last answered a call, or the call that runs now began.
  std::chrono::steady_clock::time_point last_answer{};
  bool busy = false;       // a call runs
  bool prompt_up = false;  // the user has the unlock prompt before them
  bool closed = false;     // the program quits: no call begins any more
};

struct KeyringState {
  std::shared_ptr<Mutexed<KeyringPrompt>> prompt = std::make_shared<Mutexed<KeyringPrompt>>();
  std::shared_ptr<Mutexed<KeyringProgress>> progress = std::make_shared<Mutexed<KeyringProgress>>();
  // Every store call of the key commands runs here, one at a time (commands sent together may
  // reach it in either order: each starts as a task of its own).
  Executor calls;
  std::chrono::milliseconds answer_bound = kKeyringAnswerBound;
};

// The calls run on a strand of the blocking pool.
KeyringState make_keyring_state();

// The user opens the settings, or saves a key: the store may ask for its unlock again.
void allow_keyring_prompt(const KeyringState& state);

// The program quits: calls not yet begun, and every later one, answer as out of reach without
// touching the store, so that nothing is written once the user has chosen Quit.
void close_keyring(const KeyringState& state);

// One key command's work on the store, its page's arguments already read.
using KeyringWork = std::move_only_function<Result<nlohmann::json>(SecretStore&)>;
using MakeSecretStore = std::function<std::unique_ptr<SecretStore>()>;

// Runs the work on the keyring's strand, on a store made for it behind the prompt rule, and
// awaits its answer, or kKeyringSilentText once the bound has passed (awaited on the task's
// own executor, which holds the timer).
Awaitable<Result<nlohmann::json>> call_keyring(KeyringState state, MakeSecretStore make_store,
                                               KeyringWork work);

// The store behind the prompt rule: a call that finds the collection locked asks for its
// unlock (unless dismissed before, for a read) and is made again once it is open.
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

#include "app/keyring_access.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <optional>
#include <string>

#include "base/blocking_pool.hpp"

namespace quillwave {

namespace {

using Clock = std::chrono::steady_clock;
using Answer = Result<nlohmann::json>;

// One call's answer, given once: by the store's thread or by the bound, whichever comes first.
struct PendingCall {
  Clock::time_point asked = Clock::now();
  Mutexed<std::optional<Resume<Answer>>> resume;
};

bool answer(PendingCall& call, Answer value) {
  std::optional<Resume<Answer>> taken;
  if (auto held = call.resume.lock()) taken = std::exchange(**held, std::nullopt);
  if (!taken) return false;
  (*taken)(std::move(value));
  return true;
}

bool answered(PendingCall& call) {
  auto held = call.resume.lock();
  return !held || !**held;
}

Answer silent() {
  return fail(std::string(kKeyringSilentText));
}

// A call begins or ends on the strand.
void mark_busy(const KeyringState& state, bool busy) {
  if (auto progress = state.progress->lock()) {
    (*progress)->busy = busy;
    (*progress)->last_answer = Clock::now();
  }
}

bool closed(const KeyringState& state) {
  auto progress = state.progress->lock();
  return !progress || (*progress)->closed;
}

// How much longer the call may wait: the bound less the time the service has worked on the
// call that runs now without answering (or, while none runs, the time this call has waited);
// the whole bound again while a prompt waits for the user.
Clock::duration wait_left(const KeyringState& state, const PendingCall& call) {
  auto progress = state.progress->lock();
  if (!progress || (*progress)->closed) return Clock::duration::zero();
  if ((*progress)->prompt_up) return state.answer_bound;
  auto silent_since =
      (*progress)->busy ? (*progress)->last_answer : std::max(call.asked, (*progress)->last_answer);
  return silent_since + state.answer_bound - Clock::now();
}

void bound(std::shared_ptr<boost::asio::steady_timer> timer, KeyringState state,
           std::shared_ptr<PendingCall> call, Clock::duration wait) {
  timer->expires_after(wait);
  timer->async_wait([timer, state = std::move(state), call](boost::system::error_code error) {
    if (error || answered(*call)) return;
    Clock::duration left = wait_left(state, *call);
    if (left <= Clock::duration::zero()) {
      answer(*call, silent());
      return;
    }
    bound(timer, state, call, left);
  });
}

}  // namespace

KeyringState make_keyring_state() {
  return KeyringState{.calls = boost::asio::make_strand(blocking_pool().get_executor())};
}

void allow_keyring_prompt(const KeyringState& state) {
  if (auto prompt = state.prompt->lock()) (*prompt)->dismissed = false;
}

void close_keyring(const KeyringState& state) {
  if (auto progress = state.progress->lock()) (*progress)->closed = true;
}

Awaitable<Result<nlohmann::json>> call_keyring(KeyringState state, MakeSecretStore make_store,
                                               KeyringWork work) {
  Executor runtime = co_await boost::asio::this_coro::executor;
  auto call = std::make_shared<PendingCall>();
  auto answering = suspend_until<Answer>([&](Resume<Answer> resume) {
    if (auto held = call->resume.lock()) **held = std::move(resume);
    boost::asio::post(state.calls, [state, call, make_store = std::move(make_store),
                                    work = std::move(work)]() mutable {
      // Given up already, or the program quits: the store is not touched.
      if (answered(*call) || closed(state)) {
        answer(*call, silent());
        return;
      }
      mark_busy(state, true);
      auto backend = make_store();
      PromptingSecretStore store(*backend, state);
      Answer result = work(store);
      mark_busy(state, false);
      answer(*call, std::move(result));
    });
    // A service known not to answer: the call is answered at once, and never begins.
    Clock::duration left = wait_left(state, *call);
    if (left <= Clock::duration::zero())
      answer(*call, silent());
    else
      bound(std::make_shared<boost::asio::steady_timer>(runtime), state, call, left);
  });
  co_return co_await std::move(answering);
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
  // Not held while the prompt is up: opening the settings meanwhile must not wait for it. The
  // bound waits for the user as long as the prompt is up, and counts again from its answer.
  if (auto progress = state_.progress->lock()) (*progress)->prompt_up = true;
  bool unlocked = store_.unlock();
  if (auto progress = state_.progress->lock()) {
    (*progress)->prompt_up = false;
    (*progress)->last_answer = Clock::now();
  }
  if (unlocked) return true;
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

// The bound on the key calls, over a store whose calls answer when the test lets them: a store
// that does not answer is given up, a slow one is waited for, the user at the unlock prompt is
// waited for, and nothing reaches the store once the program quits.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/key_commands.hpp"
#include "app/keyring_access.hpp"
#include "support/fake_app.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What the store's calls share: the gate they wait at, and the calls that reached the store.
struct Backend {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;                   // a closed gate is a service that does not answer
  std::chrono::milliseconds delay{};  // each call takes this long
  bool locked = false;                // the collection is locked until the user answers the prompt
  bool prompt_answered = false;
  std::vector<std::string> reached;
  std::string secret = "gsk_stored";

  void let_go() { set(open); }
  void answer_prompt() { set(prompt_answered); }
  void set(bool& flag) {
    {
      std::lock_guard hold(mutex);
      flag = true;
    }
    changed.notify_all();
  }
  std::vector<std::string> calls() {
    std::lock_guard hold(mutex);
    return reached;
  }
  // Until the call has reached the store: commands asked together may reach it in any order.
  void wait_for(const std::string& call) {
    for (int i = 0; i < 4000; ++i) {
      std::vector<std::string> now = calls();
      if (std::ranges::find(now, call) != now.end()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << call << " never reached the store";
  }
};

class GatedStore : public SecretStore {
 public:
  explicit GatedStore(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  SecretResult<std::string> read(const SecretEntry& entry) override {
    if (!pass("read " + entry.account)) return std::unexpected(locked());
    return backend_->secret;
  }
  SecretResult<void> write(const SecretEntry& entry, std::string_view secret) override {
    if (!pass("write " + entry.account)) return std::unexpected(locked());
    backend_->secret = secret;
    return {};
  }
  SecretResult<void> remove(const SecretEntry& entry) override {
    if (!pass("remove " + entry.account)) return std::unexpected(locked());
    return {};
  }
  // The prompt, up until the user answers it.
  bool unlock() override {
    std::unique_lock hold(backend_->mutex);
    backend_->reached.push_back("unlock");
    backend_->changed.wait(hold, [&] { return backend_->prompt_answered; });
    backend_->locked = false;
    return true;
  }

 private:
  static SecretError locked() { return {SecretError::Kind::locked, "locked"}; }

  // False when the collection is locked.
  bool pass(std::string call) {
    std::unique_lock hold(backend_->mutex);
    backend_->reached.push_back(std::move(call));
    backend_->changed.wait(hold, [&] { return backend_->open; });
    std::this_thread::sleep_for(backend_->delay);
    return !backend_->locked;
  }

  std::shared_ptr<Backend> backend_;
};

// The store's threads outlive the runtime: a bound still pending when the runtime goes holds
// the strand on them.
boost::asio::thread_pool store_threads(2);
boost::asio::thread_pool runtime(2);

class KeyringBound : public ::testing::Test {
 protected:
  KeyringState state{.calls = boost::asio::make_strand(store_threads.get_executor()),
                     .answer_bound = 1000ms};
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();

  // The command's body with the page's arguments, its call to the store under way.
  std::future<Result<json>> ask(Result<KeyringWork> (*body)(CommandContext&), json args) {
    CommandCall call{.name = "key command", .args = std::move(args)};
    CommandContext context{call, app};
    auto work = body(context);
    EXPECT_TRUE(work.has_value());
    MakeSecretStore make = [backend = backend] { return std::make_unique<GatedStore>(backend); };
    return boost::asio::co_spawn(runtime, call_keyring(state, std::move(make), std::move(*work)),
                                 boost::asio::use_future);
  }
  std::future<Result<json>> read(const char* provider) {
    return ask(get_provider_api_key_command, {{"name", provider}});
  }
  std::future<Result<json>> write(const char* provider, const char* key) {
    return ask(set_provider_api_key_command, {{"name", provider}, {"key", key}});
  }
};

void expect_silent(std::future<Result<json>>& answer) {
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  Result<json> reply = answer.get();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), kKeyringSilentText);
}

TEST_F(KeyringBound, AStoreThatDoesNotAnswerIsGivenUpAndWhatWaitedNeverBegins) {
  backend->open = false;
  auto asked = std::chrono::steady_clock::now();
  auto reading = read("groq");
  backend->wait_for("read groq_api_key");
  auto writing = write("groq", "gsk_typed_meanwhile");
  expect_silent(reading);
  expect_silent(writing);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, state.answer_bound);
  // Known not to answer: a call asked now is answered at once, not after a bound of its own.
  asked = std::chrono::steady_clock::now();
  auto again = read("openai");
  expect_silent(again);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, state.answer_bound);

  // The service answers at last: the call that had begun ends, the calls given up before they
  // began are never made, and the calls asked now are answered by the store again.
  backend->let_go();
  for (int i = 0; i < 4000 && (*state.progress->lock())->busy; ++i)
    std::this_thread::sleep_for(5ms);
  auto later = read("custom");
  ASSERT_EQ(later.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(later.get(), json("gsk_stored"));
  EXPECT_EQ(backend->calls(),
            (std::vector<std::string>{"read groq_api_key", "read custom_api_key"}));
}

// Three reads asked at once, each taking most of the bound: the service answers throughout,
// so none is given up although the last one waits longer than the bound in all.
TEST_F(KeyringBound, AServiceThatKeepsAnsweringIsWaitedFor) {
  backend->delay = 400ms;
  std::vector<std::future<Result<json>>> reads;
  for (const char* provider : {"groq", "openai", "custom"}) reads.push_back(read(provider));
  for (auto& reading : reads) {
    ASSERT_EQ(reading.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reading.get(), json("gsk_stored"));
  }
}

// The unlock prompt before the user for several bounds: the read waits for the answer and
// gives the key; the call queued behind it too.
TEST_F(KeyringBound, TheUnlockPromptWaitsForTheUser) {
  state.answer_bound = 300ms;
  backend->locked = true;
  auto reading = read("groq");
  backend->wait_for("unlock");
  auto waiting = read("custom");
  // The user takes their time.
  std::this_thread::sleep_for(3 * state.answer_bound);
  EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout)
      << "given up while the prompt was up";
  EXPECT_EQ(backend->calls(), (std::vector<std::string>{"read groq_api_key", "unlock"}));
  backend->answer_prompt();
  ASSERT_EQ(reading.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reading.get(), json("gsk_stored"));
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), json("gsk_stored"));
}

TEST_F(KeyringBound, NothingReachesTheStoreOnceTheProgramQuits) {
  close_keyring(state);
  auto writing = write("groq", "gsk_after_quit");
  expect_silent(writing);
  EXPECT_TRUE(backend->calls().empty());
}

}  // namespace
}  // namespace quillwave

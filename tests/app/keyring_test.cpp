// The API-key commands against the Secret Service of the test desktop (gnome-keyring).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/keyring_access.hpp"
#include "support/fake_app.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::CapturedReply;
using testing::FakeApp;

// The application as start-up makes it for the key commands, one for every test.
const std::shared_ptr<FakeApp>& keyring_app() {
  static const auto app = [] {
    auto made = std::make_shared<FakeApp>();
    made->states().manage(make_keyring_state());
    return made;
  }();
  return app;
}

// Sends the command; its answer comes from the thread of the key calls.
std::shared_future<CapturedReply> send(std::string name, json args = json::object()) {
  auto answer = std::make_shared<std::promise<CapturedReply>>();
  auto reply = std::make_shared<CapturedReply>();
  CommandCall command{.name = std::move(name), .args = std::move(args)};
  command.responder = std::make_shared<Responder>([answer, reply](bool ok, const json& body) {
    *reply = {true, 1, ok, body};
    answer->set_value(*reply);
  });
  EXPECT_TRUE(dispatch_command(std::move(command), keyring_app()));
  return answer->get_future().share();
}

CapturedReply call(std::string name, json args = json::object()) {
  auto answer = send(std::move(name), std::move(args));
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return answer.get();
}

json get_provider(const char* name) {
  auto reply = call("get_provider_api_key", {{"name", name}});
  EXPECT_TRUE(reply.ok);
  return reply.body;
}

void expect_null_success(const CapturedReply& reply) {
  EXPECT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, nullptr);
}

int run(const std::string& command) {
  return std::system(command.c_str());
}

// What a shell command prints on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  return out;
}

std::string secret_tool_lookup(const char* account) {
  return output_of(std::string("secret-tool lookup service quillwave account ") + account);
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs scripts/test-env";
    run("secret-tool clear service quillwave 2>/dev/null");
  }
  void TearDown() override { run("secret-tool clear service quillwave 2>/dev/null"); }
};

TEST_F(Keyring, NothingStoredReadsNull) {
  EXPECT_EQ(get_provider("groq"), nullptr);
  auto single = call("get_api_key");
  EXPECT_TRUE(single.ok);
  EXPECT_EQ(single.body, nullptr);
}

TEST_F(Keyring, ProviderOpenAiSharesTheSingleKey) {
  expect_null_success(call("set_provider_api_key", {{"name", "openai"}, {"key", "sk-one"}}));
  EXPECT_EQ(call("get_api_key").body, "sk-one");
  expect_null_success(call("delete_api_key"));
  EXPECT_EQ(get_provider("openai"), nullptr);
}

TEST_F(Keyring, SecondWriteReplacesTheSecretOfTheOneItem) {
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_first"}}));
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_second"}}));
  EXPECT_EQ(get_provider("groq"), "gsk_second");
  // One item: after one deletion nothing is left.
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", ""}}));
  EXPECT_EQ(get_provider("groq"), nullptr);
  EXPECT_EQ(secret_tool_lookup("groq_api_key"), "");
}

TEST_F(Keyring, EmptyProviderKeyDeletesAndNeverFails) {
  expect_null_success(call("set_provider_api_key", {{"name", "custom"}, {"key", ""}}));
  EXPECT_EQ(get_provider("custom"), nullptr);
}

TEST_F(Keyring, DeletingNothingIsAnError) {
  auto reply = call("delete_api_key");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "No matching entry found in secure storage");
}

TEST_F(Keyring, SecretsAreStoredUnchanged) {
  expect_null_success(call("set_api_key", {{"key", ""}}));
  EXPECT_EQ(call("get_api_key").body, "");
  for (const char* key : {"  gsk_blanks \t", "clé-ünïcødé-🔑"}) {
    expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", key}}));
    EXPECT_EQ(get_provider("groq"), key);
  }
}

TEST_F(Keyring, ProviderNamesAreUsedUnchanged) {
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", "lower"}}));
  EXPECT_EQ(get_provider("Groq"), nullptr);
  expect_null_success(call("set_provider_api_key", {{"name", ""}, {"key", "empty-name"}}));
  EXPECT_EQ(secret_tool_lookup("_api_key"), "empty-name");
}

// A NUL would cut the account short in the store and reach another one, "openai_api_key" here.
TEST_F(Keyring, KeyNamesWithControlCharactersAreRefused) {
  expect_null_success(call("set_api_key", {{"key", "sk-single"}}));
  const std::string refused = "Invalid key name: it contains a NUL or another control character";
  for (std::string name : {std::string("openai_api_key\0", 15), std::string("groq\n"),
                           std::string("\x1b[2J"), std::string("del\x7f")}) {
    auto read = call("get_provider_api_key", {{"name", name}});
    EXPECT_FALSE(read.ok) << name;
    EXPECT_EQ(read.body, refused);
    auto written = call("set_provider_api_key", {{"name", name}, {"key", "sk-planted"}});
    EXPECT_FALSE(written.ok) << name;
    EXPECT_EQ(written.body, refused);
    auto cleared = call("set_provider_api_key", {{"name", name}, {"key", ""}});
    EXPECT_EQ(cleared.body, refused);
  }
  EXPECT_EQ(call("get_api_key").body, "sk-single");
  // Non-ASCII names are no control characters.
  expect_null_success(call("set_provider_api_key", {{"name", "café"}, {"key", "k"}}));
  EXPECT_EQ(get_provider("café"), "k");
}

// Items of the desktop's own tools are found by service and account alone, and the program's
// items can be read back by them.
TEST_F(Keyring, SharesItemsWithTheDesktopTools) {
  ASSERT_EQ(run("printf 'gsk_from_tool' | secret-tool store --label=Groq service quillwave "
                "account groq_api_key"),
            0);
  EXPECT_EQ(get_provider("groq"), "gsk_from_tool");
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_new"}}));
  EXPECT_EQ(secret_tool_lookup("groq_api_key"), "gsk_new");
}

TEST_F(Keyring, MissingArgumentsTouchNothing) {
  auto reply = call("set_provider_api_key", {{"key", "k"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body,
            "invalid args `name` for command `set_provider_api_key`: command "
            "set_provider_api_key missing required key name");
  reply = call("set_provider_api_key", {{"name", "groq"}});
  EXPECT_EQ(reply.body,
            "invalid args `key` for command `set_provider_api_key`: command "
            "set_provider_api_key missing required key key");
  EXPECT_EQ(get_provider("groq"), nullptr);
}

// Run on a desktop of its own (the collection is locked there): the default collection locked,
// as an automatic login leaves it. A command asks the Secret Service to unlock it, whose
// prompter shows "Unlock Login Keyring" on the display; a person answers it. Each test starts
// as the program does, with no prompt dismissed yet.
class LockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QW_TEST_LOCKED_KEYRING")) GTEST_SKIP() << "runs on a desktop of its own";
    allow_keyring_prompt(*keyring_app()->states().try_get<KeyringState>());
    run("secret-tool clear service quillwave 2>/dev/null");
    ASSERT_EQ(run("printf 'gsk_stored' | secret-tool store --label=Groq service quillwave "
                  "account groq_api_key"),
              0);
    ASSERT_EQ(run("gdbus call --session --dest org.freedesktop.secrets --object-path "
                  "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                  "\"['/org/freedesktop/secrets/aliases/default']\" >/dev/null"),
              0);
  }
  void TearDown() override {
    if (person_.joinable()) person_.join();
  }

  // The person at the desktop, once the prompt shows: the keys typed into it (the password and
  // Return to unlock, Escape to dismiss). Returns at once; the answer comes while the command
  // waits.
  void answer_prompt(std::string keys) {
    person_ = std::thread([keys = std::move(keys)] {
      run("for _ in $(seq 300); do w=$(xdotool search --name '^Unlock Login Keyring$' | head -1); "
          "[ -n \"$w\" ] && break; sleep 0.1; done; xdotool windowfocus --sync \"$w\"; " +
          keys);
    });
  }
  std::thread person_;
};

TEST_F(LockedKeyring, AnUnlockedPromptGivesTheStoredKey) {
  answer_prompt("xdotool type --delay 20 test; xdotool key Return");
  EXPECT_EQ(get_provider("groq"), "gsk_stored");
  person_.join();
  // Unlocked now: the next commands ask for nothing.
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_saved"}}));
  EXPECT_EQ(get_provider("groq"), "gsk_saved");
}

bool prompt_shown() {
  return run("xdotool search --name '^Unlock Login Keyring$' >/dev/null 2>&1") == 0;
}

// While the prompt waits for the person, the command is not answered, yet the main thread goes
// on: the dispatch has returned and a command of the main thread is answered at once.
TEST_F(LockedKeyring, ThePromptHoldsUpOnlyTheKeyCalls) {
  auto reading = send("get_provider_api_key", {{"name", "groq"}});
  for (int i = 0; i < 300 && !prompt_shown(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(prompt_shown());
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(call("greet", {{"name", "you"}}).body,
            "Hello, you! You've been greeted from the native core!");
  answer_prompt("xdotool type --delay 20 test; xdotool key Return");
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reading.get().body, "gsk_stored");
}

// The page reads its three keys at start: one dismissal answers them all, with no second
// prompt; saving a key asks again.
TEST_F(LockedKeyring, ADismissedPromptIsAskedOnceAndThenEveryReadIsLocked) {
  answer_prompt("xdotool key Escape");
  EXPECT_EQ(get_provider("groq"), nullptr);
  person_.join();
  auto started = std::chrono::steady_clock::now();
  for (const char* name : {"openai", "custom", "groq"}) EXPECT_EQ(get_provider(name), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(prompt_shown()) << "a second prompt";

  answer_prompt("xdotool type --delay 20 test; xdotool key Return");
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_saved"}}));
  person_.join();
  EXPECT_EQ(get_provider("groq"), "gsk_saved");
}

TEST_F(LockedKeyring, ADismissedPromptLeavesTheKeyUnreachable) {
  answer_prompt("xdotool key Escape");
  EXPECT_EQ(get_provider("groq"), nullptr);
  person_.join();
  answer_prompt("xdotool key Escape");
  auto saved = call("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_saved"}});
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.body,
            "Couldn't access platform secure storage: the default collection is locked");
}

// Run on a desktop of its own: the keyring's daemon stopped, as a hung daemon takes calls and
// answers none.
class StoppedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QW_TEST_STOPPED_KEYRING")) GTEST_SKIP() << "runs on a desktop of its own";
    run("secret-tool clear service quillwave 2>/dev/null");
    ASSERT_EQ(run("printf 'gsk_stored' | secret-tool store --label=Groq service quillwave "
                  "account groq_api_key"),
              0);
    std::string owner = output_of(
        "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets");
    daemon_ = std::atoi(owner.substr(owner.find("uint32 ") + 7).c_str());
    ASSERT_GT(daemon_, 0) << owner;
    ASSERT_EQ(kill(daemon_, SIGSTOP), 0);
  }
  void TearDown() override { let_go(); }
  void let_go() {
    if (daemon_ > 0) kill(daemon_, SIGCONT);
    daemon_ = 0;
  }

 private:
  pid_t daemon_ = 0;
};

// The page's read at start and a key the user saves meanwhile: both are answered as out of
// reach once the bound has passed, and the save, given up before it began, is never made when
// the daemon answers again.
TEST_F(StoppedKeyring, KeyCallsAreGivenUpAndAWriteGivenUpIsNeverMade) {
  auto asked = std::chrono::steady_clock::now();
  auto reading = send("get_provider_api_key", {{"name", "groq"}});
  // The read has reached the store (commands sent together may reach it in either order).
  auto& progress = *keyring_app()->states().try_get<KeyringState>()->progress;
  for (int i = 0; i < 1000 && !(*progress.lock())->busy; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto writing = send("set_provider_api_key", {{"name", "groq"}, {"key", "gsk_typed_meanwhile"}});
  for (auto* answer : {&reading, &writing}) {
    ASSERT_EQ(answer->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(answer->get().ok);
    EXPECT_EQ(answer->get().body, kKeyringSilentText);
  }
  auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(waited, kKeyringAnswerBound);
  std::printf("measured: both calls answered %.2f s after they were asked\n",
              std::chrono::duration<double>(waited).count());

  // Let go, the daemon first ends the call it had begun; a call asked before that is still
  // given up at once.
  let_go();
  CapturedReply read;
  for (int i = 0; i < 100 && !(read = call("get_provider_api_key", {{"name", "groq"}})).ok; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read.body, "gsk_stored");
  EXPECT_EQ(secret_tool_lookup("groq_api_key"), "gsk_stored");
}

// Run by tests/support/bare-session-bus, on a bus where no Secret Service can start.
TEST(KeyringWithoutService, ReadersAnswerNullAndWritersTheAccessText) {
  if (!std::getenv("QW_BARE_SESSION_BUS")) GTEST_SKIP() << "runs on a bare session bus only";
  EXPECT_EQ(call("get_provider_api_key", {{"name", "groq"}}).body, nullptr);
  for (auto reply : {call("set_api_key", {{"key", "k"}}), call("delete_api_key"),
                     call("set_provider_api_key", {{"name", "groq"}, {"key", "k"}})}) {
    EXPECT_FALSE(reply.ok);
    std::string text = reply.body.get<std::string>();
    EXPECT_TRUE(text.starts_with("Couldn't access platform secure storage: ")) << text;
    EXPECT_NE(text.find("org.freedesktop.secrets"), std::string::npos) << text;
  }
  expect_null_success(call("set_provider_api_key", {{"name", "groq"}, {"key", ""}}));
}

}  // namespace
}  // namespace quillwave

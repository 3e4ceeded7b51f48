#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "base/worker_pool.hpp"
#include "shell/on_main_thread.hpp"
#include "support/fake_app.hpp"
#include "support/task_calls.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::AwaitedReply;
using testing::CapturedReply;
using testing::FakeApp;
using testing::HeldMainLoop;

struct Dispatched {
  bool handled;
  std::shared_ptr<CapturedReply> reply;
};

Dispatched dispatch(std::string name, json args, std::span<const CommandRow> table,
                    bool bytes = false) {
  auto reply = std::make_shared<CapturedReply>();
  CommandCall call{.name = std::move(name), .args = std::move(args), .bytes_payload = bytes};
  call.responder = testing::capture(reply);
  bool handled = dispatch_command(std::move(call), std::make_shared<FakeApp>(), table);
  return {handled, reply};
}

Dispatched dispatch(std::string name, json args) {
  return dispatch(std::move(name), std::move(args), command_table());
}

TEST(Dispatcher, GreetAnswersWithTheNameInserted) {
  auto result = dispatch("greet", {{"name", "Ada"}});
  ASSERT_TRUE(result.handled);
  EXPECT_TRUE(result.reply->ok);
  EXPECT_NE(result.reply->body.get<std::string>().find("Ada"), std::string::npos);

  auto empty = dispatch("greet", {{"name", ""}});
  EXPECT_EQ(empty.reply->body, dispatch("greet", {{"name", ""}}).reply->body);
}

TEST(Dispatcher, NamesMatchByteForByte) {
  for (const char* name : {"Greet", "greet ", " greet", "app:greet", "gree", "greetx", ""}) {
    auto result = dispatch(name, {{"name", "x"}});
    EXPECT_FALSE(result.handled) << name;
    EXPECT_FALSE(result.reply->answered) << name;
  }
}

// Every reader, fed every kind of bad input, answers the fixed texts.
TEST(Dispatcher, ArgumentErrorTexts) {
  const CommandRow table[] = {
      {"needs_text",
       [](CommandContext& c) -> Result<json> {
         auto v = c.text("name");
         if (!v) return fail(v.error());
         return *v;
       }},
      {"needs_flag",
       [](CommandContext& c) -> Result<json> {
         auto v = c.boolean("topmost");
         if (!v) return fail(v.error());
         return *v;
       }},
      {"maybe_text",
       [](CommandContext& c) -> Result<json> {
         auto v = c.optional_text("deviceId");
         if (!v) return fail(v.error());
         return *v ? json(**v) : json("<not given>");
       }},
  };
  struct Case {
    const char* command;
    json args;
    bool bytes;
    bool ok;
    std::string answer;
  };
  const Case cases[] = {
      {"needs_text", json::object(), false, false,
       "invalid args `name` for command `needs_text`: command needs_text missing required key "
       "name"},
      {"needs_text", json::array(), false, false,
       "invalid args `name` for command `needs_text`: command needs_text missing required key "
       "name"},
      {"needs_text",
       {{"name", 5}},
       false,
       false,
       "invalid args `name` for command `needs_text`: invalid type: integer `5`, expected a "
       "string"},
      {"needs_text",
       {{"name", nullptr}},
       false,
       false,
       "invalid args `name` for command `needs_text`: invalid type: null, expected a string"},
      {"needs_text", json::object(), true, false,
       "invalid args `name` for command `needs_text`: command needs_text expected a value for key "
       "name but the IPC call used a bytes payload"},
      {"needs_flag",
       {{"topmost", "true"}},
       false,
       false,
       "invalid args `topmost` for command `needs_flag`: invalid type: string \"true\", expected a "
       "boolean"},
      {"needs_flag", {{"topmost", false}}, false, true, "false"},
      {"maybe_text", json::object(), false, true, "\"<not given>\""},
      {"maybe_text", {{"deviceId", nullptr}}, false, true, "\"<not given>\""},
      {"maybe_text", json::array(), false, true, "\"<not given>\""},
      {"maybe_text", {{"deviceId", "Mic"}}, false, true, "\"Mic\""},
      {"maybe_text",
       {{"deviceId", true}},
       false,
       false,
       "invalid args `deviceId` for command `maybe_text`: invalid type: boolean `true`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    auto result = dispatch(c.command, c.args, table, c.bytes);
    ASSERT_TRUE(result.handled);
    EXPECT_EQ(result.reply->ok, c.ok) << c.command << " " << c.args;
    if (c.ok)
      EXPECT_EQ(result.reply->body.dump(), c.answer);
    else
      EXPECT_EQ(result.reply->body.get<std::string>(), c.answer);
  }
}

Awaitable<Result<json>> answer_fast(CommandContext&) {
  co_return "fast";
}

// Awaits main-thread work; answers what it gave, or that it never ran.
Awaitable<Result<json>> answer_from_main(CommandContext& c) {
  auto running = on_main_thread(*c.app, [] { return std::string("from main"); });
  auto ran = co_await std::move(running);
  if (!ran) co_return fail("never ran");
  co_return *ran;
}

TEST(Dispatcher, TaskCommandsRunApartAndAnswerOnceEach) {
  boost::asio::thread_pool runtime(2);
  auto app = std::make_shared<HeldMainLoop>();
  const CommandRow table[] = {
      {"on_main", TaskBody(answer_from_main)},
      {"fast", TaskBody(answer_fast)},
      {"throws", TaskBody([](CommandContext&) -> Awaitable<Result<json>> {
         throw std::runtime_error("boom");
         co_return nullptr;
       })},
  };
  AwaitedReply ran, dropped, fast, throws;
  ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, "on_main", ran));
  ASSERT_TRUE(app->wait_until_queued(1));
  ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, "on_main", dropped));
  ASSERT_TRUE(app->wait_until_queued(2));
  ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, "fast", fast));
  ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, "throws", throws));

  ASSERT_TRUE(fast.arrives_within(5s));
  EXPECT_EQ(fast.future.get(), std::pair(true, json("fast")));
  ASSERT_TRUE(throws.arrives_within(5s));
  EXPECT_EQ(throws.future.get(), std::pair(false, json("command failed: boom")));
  EXPECT_FALSE(ran.arrives_within(0ms));  // the later calls were answered first

  app->run_next();
  app->drop_next();
  ASSERT_TRUE(ran.arrives_within(5s));
  EXPECT_EQ(ran.future.get(), std::pair(true, json("from main")));
  ASSERT_TRUE(dropped.arrives_within(5s));
  EXPECT_EQ(dropped.future.get(), std::pair(false, json("never ran")));
  runtime.join();
  EXPECT_EQ(ran.answers + dropped.answers + fast.answers + throws.answers, 4);
}

// Awaits an operation whose completion handler throws on the runtime's thread, outside the
// coroutine, as a library's handler may (an allocation that fails, say).
Awaitable<Result<json>> await_a_throwing_completion(CommandContext&) {
  boost::asio::use_awaitable_t<Executor> token;
  auto completing = boost::asio::async_initiate<decltype(token), void()>(
      [](auto handler) {
        auto executor = boost::asio::get_associated_executor(handler);
        boost::asio::post(executor, [handler = std::move(handler)]() mutable {
          throw std::runtime_error("out of memory");
        });
      },
      token);
  co_await std::move(completing);
  co_return "completed";
}

TEST(Dispatcher, AHandlerThatThrowsOnTheRuntimeFailsItsTaskAndTheRuntimeGoesOn) {
  WorkerPool runtime("task runtime", 2);
  auto app = std::make_shared<FakeApp>();
  const CommandRow table[] = {
      {"throwing_completion", TaskBody(await_a_throwing_completion)},
      {"fast", TaskBody(answer_fast)},
  };
  ::testing::internal::CaptureStderr();
  AwaitedReply failed, fast;
  ASSERT_TRUE(
      testing::dispatch_on(runtime.get_executor(), app, table, "throwing_completion", failed));
  ASSERT_TRUE(failed.arrives_within(5s));
  ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, "fast", fast));
  ASSERT_TRUE(fast.arrives_within(5s));
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.future.get(), std::pair(false, json("command failed: the task was dropped")));
  EXPECT_EQ(fast.future.get(), std::pair(true, json("fast")));
  EXPECT_EQ(logged, "task runtime: a handler failed: out of memory\n");
}

}  // namespace

}  // namespace quillwave

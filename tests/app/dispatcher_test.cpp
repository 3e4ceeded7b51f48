#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <thread>

#include "shell/on_main_thread.hpp"
#include "support/fake_app.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CapturedReply;
using testing::FakeApp;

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

// Answers that a test thread may wait for.
struct AwaitedReply {
  std::promise<std::pair<bool, json>> promise;
  std::shared_future<std::pair<bool, json>> future = promise.get_future().share();
  std::atomic<int> answers = 0;

  std::shared_ptr<Responder> responder() {
    return std::make_shared<Responder>([this](bool ok, const json& body) {
      if (answers++ == 0) promise.set_value({ok, body});
    });
  }
  bool arrives_within(std::chrono::milliseconds limit) const {
    return future.wait_for(limit) == std::future_status::ready;
  }
};

bool dispatch_on(Executor runtime, const AppHandlePtr& app, std::span<const CommandRow> table,
                 std::string name, AwaitedReply& reply, json args = json::object()) {
  CommandCall call{.name = std::move(name), .args = std::move(args)};
  call.responder = reply.responder();
  return dispatch_command(std::move(call), app, table, runtime);
}

// The main loop of these tests: posted work waits until the test runs it, or is dropped.
class HeldMainLoop : public FakeApp {
 public:
  void post_to_main(std::function<void()> work) override {
    std::lock_guard<std::mutex> hold(mutex_);
    queued_.push_back(std::move(work));
  }
  std::size_t queued() {
    std::lock_guard<std::mutex> hold(mutex_);
    return queued_.size();
  }
  // Runs the oldest queued work, or drops it unrun.
  void run_next() { take_next()(); }
  void drop_next() { take_next() = nullptr; }

 private:
  std::function<void()> take_next() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::function<void()> work = std::move(queued_.front());
    queued_.pop_front();
    return work;
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> queued_;
};

void wait_until_queued(HeldMainLoop& app, std::size_t count) {
  for (int i = 0; i < 500 && app.queued() < count; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(app.queued(), count);
}

Awaitable<Result<json>> answer_fast(CommandContext&) {
  co_return "fast";
}

// Awaits main-thread work; answers what it gave, or that it never ran.
Awaitable<Result<json>> answer_from_main(CommandContext& c) {
  auto ran = co_await on_main_thread(*c.app, [] { return std::string("from main"); });
  if (!ran) co_return fail("never ran");
  co_return *ran;
}

Awaitable<Result<json>> sleep_an_hour(CommandContext&) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(1h);
  co_await timer.async_wait(boost::asio::use_awaitable_t<Executor>());
  co_return nullptr;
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
  ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "on_main", ran));
  wait_until_queued(*app, 1);
  ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "on_main", dropped));
  wait_until_queued(*app, 2);
  ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "fast", fast));
  ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "throws", throws));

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

// Two workers, more tasks waiting than workers: waiting holds none of them.
TEST(Dispatcher, NoTaskHoldsAWorkerWhileItWaits) {
  boost::asio::thread_pool runtime(2);
  auto app = std::make_shared<HeldMainLoop>();
  const CommandRow table[] = {
      {"on_main", TaskBody(answer_from_main)},
      {"sleep", TaskBody(sleep_an_hour)},
      {"fast", TaskBody(answer_fast)},
  };
  std::deque<AwaitedReply> waiting;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "on_main", waiting.emplace_back()));
    ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "sleep", waiting.emplace_back()));
  }
  wait_until_queued(*app, 3);

  AwaitedReply fast;
  ASSERT_TRUE(dispatch_on(runtime.get_executor(), app, table, "fast", fast));
  EXPECT_TRUE(fast.arrives_within(5s));
  for (auto& reply : waiting) EXPECT_FALSE(reply.arrives_within(0ms));
  runtime.stop();
  runtime.join();
}

}  // namespace

}  // namespace quillwave

#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/fake_app.hpp"

namespace quillwave {
namespace {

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
      {"needs_text", Runs::main,
       [](CommandContext& c) -> Result<json> {
         auto v = c.text("name");
         if (!v) return fail(v.error());
         return *v;
       }},
      {"needs_flag", Runs::main,
       [](CommandContext& c) -> Result<json> {
         auto v = c.boolean("topmost");
         if (!v) return fail(v.error());
         return *v;
       }},
      {"maybe_text", Runs::main,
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

TEST(Dispatcher, TaskCommandsRunApartAndAnswerOnceEach) {
  std::promise<void> release_slow;
  std::shared_future<void> slow_may_finish = release_slow.get_future().share();
  const CommandRow table[] = {
      {"slow", Runs::task,
       [slow_may_finish](CommandContext&) -> Result<json> {
         slow_may_finish.wait();
         return "slow";
       }},
      {"fast", Runs::task, [](CommandContext&) -> Result<json> { return "fast"; }},
      {"throws", Runs::task,
       [](CommandContext&) -> Result<json> { throw std::runtime_error("boom"); }},
  };
  auto slow = dispatch("slow", json::object(), table);
  auto fast = dispatch("fast", json::object(), table);
  auto throws = dispatch("throws", json::object(), table);
  EXPECT_TRUE(slow.handled && fast.handled && throws.handled);

  auto wait_for = [](const std::shared_ptr<CapturedReply>& reply) {
    for (int i = 0; i < 500 && !reply->answered; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return reply->answered;
  };
  ASSERT_TRUE(wait_for(fast.reply));
  EXPECT_FALSE(slow.reply->answered);  // the later call was answered first
  release_slow.set_value();
  ASSERT_TRUE(wait_for(slow.reply));
  ASSERT_TRUE(wait_for(throws.reply));
  EXPECT_FALSE(throws.reply->ok);
  EXPECT_EQ(slow.reply->answers + fast.reply->answers + throws.reply->answers, 3);
}

}  // namespace
}  // namespace quillwave

#include "app/speech_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <deque>
#include <future>

#include "audio/audio_state.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/on_main_thread.hpp"
#include "speech/polish_prompt.hpp"
#include "support/fake_app.hpp"
#include "support/reaching_provider.hpp"
#include "support/run_awaitable.hpp"
#include "support/task_calls.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeApp;
using testing::TestServer;

// The speech commands against a local server that answers every transcription and polish.
class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app->states().manage(audio);
    app->states().manage(realtime);
    server.http().Post("/v1/audio/transcriptions",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         keep(request);
                         response.set_content(R"({"text":"heard"})", "application/json");
                       });
    server.http().Post("/v1/chat/completions", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
      keep(request);
      response.set_content(R"(data: {"choices":[{"delta":{"content":"polished"}}]})"
                           "\n\n",
                           "text/event-stream");
    });
  }

  void record(std::vector<float> samples) {
    (*audio.recorder->lock())->samples = std::move(samples);
  }

  Result<json> run(std::string name, json args) {
    CommandCall call{.name = name, .args = std::move(args)};
    CommandContext context{call, app};
    auto providers = testing::reaching(server.base_url());
    return testing::run_awaitable(name == "process_audio"
                                      ? process_audio_command(context, providers)
                                      : polish_text_command(context, providers));
  }

  void keep(const httplib::Request& request) {
    std::lock_guard<std::mutex> hold(mutex);
    requests.push_back(request);
  }

  std::vector<httplib::Request> received() {
    std::lock_guard<std::mutex> hold(mutex);
    return requests;
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  AppAudioState audio;
  RealtimeSessionState realtime;
  TestServer server;
  std::mutex mutex;
  std::vector<httplib::Request> requests;
};

TEST_F(SpeechCommands, ProcessAudioHandsOnEachArgument) {
  record({0.1f, 0.2f});
  auto result = run("process_audio", {{"apiKey", "gsk_1"},
                                      {"language", "de"},
                                      {"provider", "openai"},
                                      {"sttModel", "whisper-x"},
                                      {"sttMode", "batch"}});
  EXPECT_EQ(result, json("heard"));
  auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].get_header_value("Authorization"), "Bearer gsk_1");
  EXPECT_EQ(requests[0].get_file_value("language").content, "de");
  EXPECT_EQ(requests[0].get_file_value("model").content, "whisper-x");

  // sttMode reaches the realtime path: a session of an earlier recording is taken and dropped.
  realtime.session->lock().value()->emplace(RealtimeSession{.recording_id = 7});
  EXPECT_EQ(run("process_audio", {{"apiKey", "k"}, {"sttMode", "realtime"}}), json("heard"));
  EXPECT_FALSE(realtime.session->lock().value()->has_value());
}

TEST_F(SpeechCommands, PolishTextHandsOnEachArgument) {
  auto result = run("polish_text", {{"text", "hello"},
                                    {"apiKey", "sk-1"},
                                    {"language", "fr"},
                                    {"provider", "custom"},
                                    {"preset", "Casual"},
                                    {"intensity", 10}});
  EXPECT_EQ(result, json("polished"));
  ASSERT_EQ(app->events_named("polish-event").size(), 1u);
  auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].get_header_value("Authorization"), "Bearer sk-1");
  json body = json::parse(requests[0].body);
  PolishPrompt prompt = build_polish_prompt("hello", "fr", "Casual", 10);
  EXPECT_EQ(body["messages"][0]["content"], prompt.system);
  EXPECT_EQ(body["messages"][1]["content"], prompt.user);
  EXPECT_EQ(body["model"], "llama3");
}

// The first argument that cannot be read answers, in the page's order, before anything else
// happens: before the empty recording is noticed and before any request.
TEST_F(SpeechCommands, ArgumentsAreReadInOrderBeforeAnythingElse) {
  const auto invalid = [](std::string key, std::string command, std::string reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
  };
  const auto missing = [&](std::string key, std::string command) {
    return invalid(key, command, fmt::format("command {} missing required key {}", command, key));
  };
  const std::tuple<std::string, json, std::string> cases[] = {
      {"process_audio", json::object(), missing("apiKey", "process_audio")},
      {"process_audio",
       {{"apiKey", 1}, {"language", 2}},
       invalid("apiKey", "process_audio", "invalid type: integer `1`, expected a string")},
      {"process_audio",
       {{"apiKey", "k"}, {"language", 2}, {"provider", 3}},
       invalid("language", "process_audio", "invalid type: integer `2`, expected a string")},
      {"process_audio",
       {{"apiKey", "k"}, {"provider", 3}, {"sttModel", 4}},
       invalid("provider", "process_audio", "invalid type: integer `3`, expected a string")},
      {"process_audio",
       {{"apiKey", "k"}, {"sttModel", 4}, {"sttMode", 5}},
       invalid("sttModel", "process_audio", "invalid type: integer `4`, expected a string")},
      {"process_audio",
       {{"apiKey", "k"}, {"sttMode", true}},
       invalid("sttMode", "process_audio", "invalid type: boolean `true`, expected a string")},
      {"polish_text", {{"apiKey", "k"}}, missing("text", "polish_text")},
      {"polish_text", {{"text", "t"}}, missing("apiKey", "polish_text")},
      {"polish_text",
       {{"text", "t"}, {"apiKey", "k"}, {"language", 1}, {"provider", 2}},
       invalid("language", "polish_text", "invalid type: integer `1`, expected a string")},
      {"polish_text",
       {{"text", "t"}, {"apiKey", "k"}, {"provider", 2}, {"preset", 3}},
       invalid("provider", "polish_text", "invalid type: integer `2`, expected a string")},
      {"polish_text",
       {{"text", "t"}, {"apiKey", "k"}, {"preset", 3}, {"intensity", 256}},
       invalid("preset", "polish_text", "invalid type: integer `3`, expected a string")},
      {"polish_text",
       {{"text", "t"}, {"apiKey", "k"}, {"intensity", 256}},
       invalid("intensity", "polish_text",
               "invalid value: integer `256`, expected an unsigned 8-bit integer")},
  };
  for (const auto& [command, args, error] : cases) {
    auto result = run(command, args);
    ASSERT_FALSE(result) << args;
    EXPECT_EQ(result.error(), error) << args;
  }
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(run("process_audio", {{"apiKey", "k"}, {"language", nullptr}}).error(),
            "No audio recorded");
}

// The session's state is asked for only on the realtime path, after the recording.
TEST(ProcessAudioCommand, AMissingRealtimeStateMattersOnlyInRealtimeMode) {
  auto app = std::make_shared<FakeApp>();
  AppAudioState audio;
  app->states().manage(audio);
  auto run = [&](json args) {
    CommandCall call{.name = "process_audio", .args = std::move(args)};
    CommandContext context{call, app};
    return testing::run_awaitable(process_audio_command(
        context, testing::reaching(fmt::format("http://127.0.0.1:{}/v1", testing::closed_port()))));
  };
  EXPECT_EQ(run({{"apiKey", "k"}, {"sttMode", "realtime"}}).error(), "No audio recorded");
  (*audio.recorder->lock())->samples = {0.5f};
  EXPECT_EQ(run({{"apiKey", "k"}}).error(), "no_connection");
  EXPECT_EQ(run({{"apiKey", "k"}, {"sttMode", "realtime"}}).error(),
            "state not managed for field `state` on command `process_audio`: no "
            "`RealtimeSessionState` was registered at start-up");
}

TEST(IntensityArgument, ReadsZeroTo255AndRefusesEverythingElse) {
  auto app = std::make_shared<FakeApp>();
  auto read = [&](json args) {
    CommandCall call{.name = "polish_text", .args = std::move(args)};
    return CommandContext{call, app}.optional_u8("intensity");
  };
  using Read = Result<std::optional<std::uint8_t>>;
  EXPECT_EQ(read({{"intensity", 0}}), Read(0));
  EXPECT_EQ(read({{"intensity", 255}}), Read(255));
  EXPECT_EQ(read({{"intensity", nullptr}}), Read(std::nullopt));
  EXPECT_EQ(read(json::object()), Read(std::nullopt));

  const std::pair<json, std::string> refused[] = {
      {256, "invalid value: integer `256`, expected an unsigned 8-bit integer"},
      {-1, "invalid value: integer `-1`, expected an unsigned 8-bit integer"},
      {50.5, "invalid type: floating point `50.5`, expected an unsigned 8-bit integer"},
      {json::parse("1e2"),
       "invalid type: floating point `100.0`, expected an unsigned 8-bit integer"},
      {"50", "invalid type: string \"50\", expected an unsigned 8-bit integer"},
      {true, "invalid type: boolean `true`, expected an unsigned 8-bit integer"},
      {json::array(), "invalid type: sequence, expected an unsigned 8-bit integer"},
  };
  for (const auto& [value, reason] : refused) {
    auto result = read({{"intensity", value}});
    ASSERT_FALSE(result) << value;
    EXPECT_EQ(result.error(), "invalid args `intensity` for command `polish_text`: " + reason);
  }
}

// The real provider table: the local-server row is the loopback port 11434.
TEST(ProcessAudioCommand, ReachesTheLocalServerOnPort11434) {
  TestServer local(11434);
  if (!local.bound()) GTEST_SKIP() << "port 11434 is in use";
  std::string model;
  local.http().Post("/v1/audio/transcriptions", [&](const httplib::Request& request,
                                                    httplib::Response& response) {
    model = request.get_file_value("model").content;
    response.set_content(R"({"text":"from the local server"})", "application/json");
  });
  auto app = std::make_shared<FakeApp>();
  AppAudioState audio;
  (*audio.recorder->lock())->samples = {0.25f, 0.5f};
  app->states().manage(audio);

  CommandCall call{.name = "process_audio", .args = {{"apiKey", "k"}, {"provider", "custom"}}};
  CommandContext context{call, app};
  EXPECT_EQ(testing::run_awaitable(process_audio_command(context, provider_config)),
            json("from the local server"));
  EXPECT_EQ(model, "whisper");
}

// A runtime of two workers, and more tasks waiting than workers: requests to a server that never
// answers, requests whose system proxy look-up hangs, work queued to a main loop that does not
// run it, a long timer. Waiting holds no worker, so a further task command is answered at once.
TEST(TaskCommands, NoTaskHoldsAWorkerWhileItWaits) {
  std::atomic<int> requests_held = 0;  // outlives the server's handlers
  TestServer silent;
  silent.http().Post(".*", [&](const httplib::Request&, httplib::Response&) {
    ++requests_held;
    silent.hold();
  });
  // The look-ups run on the blocking pool and may still be ending after the test: they hold what
  // they use.
  std::promise<void> release_lookups;
  std::shared_future<void> lookups_released = release_lookups.get_future().share();
  auto lookups_held = std::make_shared<std::atomic<int>>(0);
  auto hanging_proxy = std::make_shared<HttpClient>(HttpClientSettings{
      .proxies = {}, .system_proxy = [lookups_released, lookups_held](const std::string&) {
        ++*lookups_held;
        lookups_released.wait();
        return std::string();
      }});
  auto to_silent = std::make_shared<ProviderLookup>(testing::reaching(silent.base_url()));
  auto to_hanging =
      std::make_shared<ProviderLookup>(testing::reaching(silent.base_url(), hanging_proxy));

  const CommandRow table[] = {
      {"process_audio",
       TaskBody([to_silent](CommandContext& c) { return process_audio_command(c, *to_silent); })},
      {"polish_text",
       TaskBody([to_silent](CommandContext& c) { return polish_text_command(c, *to_silent); })},
      {"polish_via_hanging_proxy",
       TaskBody([to_hanging](CommandContext& c) { return polish_text_command(c, *to_hanging); })},
      {"on_main", TaskBody([](CommandContext& c) -> Awaitable<Result<json>> {
         auto running = on_main_thread(*c.app, [] { return true; });
         auto ran = co_await std::move(running);
         co_return ran.has_value();
       })},
      {"sleep", TaskBody([](CommandContext&) -> Awaitable<Result<json>> {
         boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
         timer.expires_after(std::chrono::hours(1));
         co_await timer.async_wait(boost::asio::use_awaitable_t<Executor>());
         co_return nullptr;
       })},
      {"fast", TaskBody([](CommandContext&) -> Awaitable<Result<json>> { co_return "fast"; })},
  };

  // The replies outlive the runtime: the timers' tasks, dropped as it goes, still answer.
  std::deque<testing::AwaitedReply> waiting, sleeping;
  boost::asio::thread_pool runtime(2);
  auto app = std::make_shared<testing::HeldMainLoop>();
  AppAudioState audio;
  (*audio.recorder->lock())->samples = {0.25f, 0.5f};
  app->states().manage(audio);
  app->states().manage(RealtimeSessionState{});
  const json polish_args = {{"text", "t"}, {"apiKey", "k"}};
  auto start = [&](std::string name, json args = json::object()) {
    auto& reply = (name == "sleep" ? sleeping : waiting).emplace_back();
    ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, std::move(name), reply,
                                     std::move(args)));
  };
  for (int i = 0; i < 3; ++i) {
    start("process_audio", {{"apiKey", "k"}});
    start("polish_text", polish_args);
    start("polish_via_hanging_proxy", polish_args);
    start("on_main");
    start("sleep");
  }
  for (int i = 0; i < 1000 && (requests_held < 6 || *lookups_held < 3); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(requests_held, 6);
  ASSERT_EQ(*lookups_held, 3);
  ASSERT_TRUE(app->wait_until_queued(3));

  testing::AwaitedReply fast;
  ASSERT_TRUE(testing::dispatch_on(runtime.get_executor(), app, table, "fast", fast));
  EXPECT_TRUE(fast.arrives_within(5s));
  for (auto& reply : waiting) EXPECT_FALSE(reply.arrives_within(0ms));
  for (auto& reply : sleeping) EXPECT_FALSE(reply.arrives_within(0ms));

  // Every task but the timers' ends before the runtime goes: a response still waited for would
  // be handed to a runtime that is gone.
  release_lookups.set_value();
  silent.release();
  while (app->queued() > 0) app->drop_next();
  for (auto& reply : waiting) EXPECT_TRUE(reply.arrives_within(40s));
  runtime.stop();
  runtime.join();
}

}  // namespace
}  // namespace quillwave

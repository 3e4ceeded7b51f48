#include "realtime/realtime_session.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "audio/recorder.hpp"
#include "realtime/pcm24k_encoder.hpp"
#include "realtime/realtime_messages.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_events.hpp"
#include "support/run_awaitable.hpp"
#include "support/silent_listener.hpp"
#include "support/websocket_test_server.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using testing::ServerStep;
using testing::WebSocketTestServer;

const std::string kDelta = "conversation.item.input_audio_transcription.delta";
const std::string kCompleted = "conversation.item.input_audio_transcription.completed";

std::string delta(const std::string& text) {
  return nlohmann::json{{"type", kDelta}, {"delta", text}}.dump();
}
std::string completed(const std::string& transcript) {
  return nlohmann::json{{"type", kCompleted}, {"transcript", transcript}}.dump();
}
ServerStep after_commit() {
  return testing::await_text("input_audio_buffer.commit");
}

std::string decode_base64(const std::string& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                               reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  bytes.resize(static_cast<std::size_t>(length) - (text.ends_with("==")  ? 2
                                                   : text.ends_with("=") ? 1
                                                                         : 0));
  return bytes;
}

class RecordedEvents : public EventSink {
 public:
  Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (event == "partial-transcript") partials_.push_back(payload.get<std::string>());
    return {};
  }
  std::vector<std::string> partials() {
    std::lock_guard<std::mutex> hold(mutex_);
    return partials_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> partials_;
};

class RealtimeSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_.devices_list = {{"mic", "Mic", true, InputConfig{1, 24000}}};
    input_.default_id = "mic";
  }
  RealtimeContext context(const WebSocketTestServer& server) {
    return {pool_.get_executor(), app_, server.url()};
  }
  // A session is started for a running recording: one is started when none runs.
  Result<void> start(RealtimeContext context, const std::string& key = "sk-test") {
    if (!audio_.recorder->lock().value()->is_recording) {
      EXPECT_TRUE(start_recording(input_, app_, audio_, std::nullopt));
    }
    return testing::run_awaitable(
        pool_.get_executor(), start_realtime_session(std::move(context), audio_, realtime_, key));
  }
  Result<void> start(const WebSocketTestServer& server, const std::string& key = "sk-test") {
    return start(context(server), key);
  }
  bool holds_session() { return realtime_.session->lock().value()->has_value(); }
  std::optional<RealtimeSession> take() {
    auto held = realtime_.session->lock();
    return std::exchange(**held, std::nullopt);
  }
  Result<std::string> finish(std::chrono::milliseconds wait = 10s) {
    auto session = take();
    if (!session) return fail("no session held");
    return testing::run_awaitable(pool_.get_executor(),
                                  finish_realtime_session(std::move(*session), wait));
  }
  std::vector<std::string> partials() { return app_->partials(); }

  boost::asio::thread_pool pool_{2};
  std::shared_ptr<RecordedEvents> app_ = std::make_shared<RecordedEvents>();
  testing::FakeAudioInput input_;
  AppAudioState audio_;
  RealtimeSessionState realtime_;
};

TEST_F(RealtimeSessionTest, ConnectsWithTheKeyAndSendsTheSessionConfigurationFirst) {
  WebSocketTestServer server({after_commit(), testing::send_text(completed("Hello."))});
  ASSERT_TRUE(start(server, "sk-\xC3\xA9 key"));
  EXPECT_EQ(finish(), "Hello.");

  auto seen = server.connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/realtime?model=gpt-4o-transcribe");
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer sk-\xC3\xA9 key");
  EXPECT_EQ(seen[0].headers["openai-beta"], "realtime=v1");
  EXPECT_EQ(seen[0].headers["upgrade"], "websocket");
  EXPECT_EQ(seen[0].messages,
            (std::vector<std::string>{session_update_message(), commit_message()}));
}

TEST_F(RealtimeSessionTest, TheRecordingGoesOutOnceInOrderAsAppendsBeforeTheCommit) {
  testing::FakeAudioInput input;
  input.devices_list = {{"mic", "Mic", true, InputConfig{2, 44100}}};
  input.default_id = "mic";
  ASSERT_TRUE(start_recording(input, app_, audio_, std::nullopt));
  WebSocketTestServer server({after_commit(), testing::send_text(delta("Hel")),
                              testing::send_text(delta("lo")),
                              testing::send_text(completed("Hello."))});
  ASSERT_TRUE(start(server));

  // Half a second of stereo sound in device buffers of 10 ms, some sent while recording.
  std::vector<float> recorded;
  for (int buffer = 0; buffer < 50; ++buffer) {
    std::vector<float> samples;
    for (int i = 0; i < 441 * 2; ++i)
      samples.push_back(static_cast<float>(std::sin((buffer * 882 + i) * 0.01) * 0.4));
    recorded.insert(recorded.end(), samples.begin(), samples.end());
    input.last().on_data(samples);
    if (buffer == 25) std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(server.wait_until([](const auto& seen) { return seen[0].messages.size() > 1; }));
  ASSERT_TRUE(stop_recording(audio_));
  EXPECT_EQ(finish(), "Hello.");
  EXPECT_EQ(partials(), (std::vector<std::string>{"Hel", "lo"}));

  auto encoder = Pcm24kEncoder::create(44100, 2);
  std::string expected = encoder->feed(recorded);
  expected += encoder->finish();
  auto messages = server.connections()[0].messages;
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), session_update_message());
  EXPECT_EQ(messages.back(), commit_message());
  std::string sent;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    auto append = nlohmann::json::parse(messages[i]);
    ASSERT_EQ(append["type"], "input_audio_buffer.append");
    std::string pcm = decode_base64(append["audio"]);
    if (i + 2 < messages.size()) {
      EXPECT_EQ(pcm.size(), 4800u) << "100 ms each but the last";
    }
    sent += pcm;
  }
  EXPECT_EQ(sent.size(), expected.size());
  EXPECT_TRUE(sent == expected) << "the appends differ from the recording";
}

TEST_F(RealtimeSessionTest, TheReaderFollowsTheServersEvents) {
  struct Case {
    std::string name;
    std::vector<ServerStep> events;
    Result<std::string> result;
    std::vector<std::string> partials;
    std::string stderr_line;
  };
  std::vector<Case> cases;
  cases.push_back({"completed replaces the deltas",
                   {testing::send_text(delta("A")), testing::send_text(delta("B")),
                    testing::send_text(completed("Hello there."))},
                   "Hello there.",
                   {"A", "B"},
                   ""});
  cases.push_back(
      {"a close keeps the deltas",
       {testing::send_text(delta("A")), testing::send_text(delta("B")), {ServerStep::close}},
       "AB",
       {"A", "B"},
       ""});
  cases.push_back({"a close from a server that keeps the connection open ends the reader",
                   {testing::send_text(delta("one ")),
                    testing::send_text(delta("two")),
                    {ServerStep::close_open}},
                   "one two",
                   {"one ", "two"},
                   ""});
  cases.push_back({"a dropped connection keeps the deltas",
                   {testing::send_text(delta("A")), {ServerStep::drop}},
                   "A",
                   {"A"},
                   ""});
  cases.push_back({"an empty completed transcript is none",
                   {testing::send_text(delta("A")), testing::send_text(completed(""))},
                   fail("No transcript received"),
                   {"A"},
                   ""});
  cases.push_back({"a completed event without a string transcript keeps the deltas",
                   {testing::send_text(delta("A")),
                    testing::send_text(R"({"transcript":7,"type":")" + kCompleted + R"("})"),
                    testing::send_text(completed("too late"))},
                   "A",
                   {"A"},
                   ""});
  cases.push_back({"an error ends the reader with the deltas",
                   {testing::send_text(delta("A")),
                    testing::send_text(R"({"type":"error","error":{"message":"bad","code":"x"}})"),
                    testing::send_text(delta("B"))},
                   "A",
                   {"A"},
                   R"(Realtime API error: {"error":{"code":"x","message":"bad"},"type":"error"})"});
  cases.push_back({"everything else is skipped",
                   {testing::send_text(R"({"type":"error","error":)" + std::string(100000, '[') +
                                       std::string(100000, ']') + "}"),
                    testing::send_text(R"({"type":"Error"})"),
                    testing::send_text(R"({"type":")" + kDelta + R"( ","delta":"x"})"),
                    testing::send_text(R"({"type":")" + kDelta + R"(","delta":5})"),
                    testing::send_text(R"(["error"])"),
                    testing::send_text("42"),
                    testing::send_text("not json"),
                    {ServerStep::send_binary, delta("bin")},
                    {ServerStep::send_ping},
                    testing::send_text(delta("ok")),
                    testing::send_text(R"({"type":")" + kCompleted + R"("})")},
                   "ok",
                   {"ok"},
                   ""});
  cases.push_back(
      {"no events and a close", {{ServerStep::close}}, fail("No transcript received"), {}, ""});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_ = std::make_shared<RecordedEvents>();
    std::vector<ServerStep> script{after_commit()};
    script.insert(script.end(), c.events.begin(), c.events.end());
    WebSocketTestServer server(script);
    ASSERT_TRUE(start(server));
    ::testing::internal::CaptureStderr();
    Result<std::string> result = finish();
    std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(partials(), c.partials);
    EXPECT_EQ(stderr_text, c.stderr_line.empty() ? "" : c.stderr_line + "\n");
  }
}

// One event per delta, but the reader waits while the page is behind: a flooding server never
// has more than the page's limit queued towards it, and every delta still arrives in order.
TEST_F(RealtimeSessionTest, AFloodOfDeltasWaitsForThePage) {
  std::vector<ServerStep> flood;
  std::vector<std::string> sent;
  for (int i = 0; i < 300; ++i) {
    sent.push_back(std::to_string(i) + " ");
    flood.push_back(testing::send_text(delta(sent.back())));
  }
  flood.push_back(after_commit());
  flood.push_back(testing::send_text(completed("done")));
  WebSocketTestServer server(flood);
  auto page = std::make_shared<testing::SlowPage>(8);
  ASSERT_TRUE(start(RealtimeContext{pool_.get_executor(), page, server.url()}));
  auto shown = [&] {
    std::vector<std::string> payloads;
    for (const auto& event : page->events_named("partial-transcript"))
      payloads.push_back(event.payload.get<std::string>());
    return payloads;
  };

  std::size_t emitted = 0;  // once it has stopped growing for 200 ms
  for (int i = 0; i < 50 && (emitted == 0 || emitted != shown().size()); ++i) {
    emitted = shown().size();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(emitted, 8u);

  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (shown().size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    if (page->flow.in_flight() > 0) page->flow.done();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(shown(), sent);
  EXPECT_EQ(finish(), "done");
}

TEST_F(RealtimeSessionTest, AFailedStartLeavesTheHeldSessionInPlace) {
  WebSocketTestServer good({after_commit(), testing::send_text(completed("kept"))});
  WebSocketTestServer refusing({}, {.refuse_with_status = 401});
  ASSERT_TRUE(start(good));

  EXPECT_EQ(start(refusing), fail("WebSocket connection failed: HTTP error: 401 Unauthorized"));
  EXPECT_EQ(refusing.connections().at(0).headers["authorization"], "Bearer sk-test");
  EXPECT_EQ(start(refusing, ""), fail("WebSocket connection failed: HTTP error: 401 Unauthorized"));
  // An HTTP server reads a field value without its trailing blanks.
  EXPECT_EQ(refusing.connections().at(1).headers["authorization"], "Bearer");

  auto bad_key = start(good, "sk-test\n");
  ASSERT_FALSE(bad_key);
  EXPECT_TRUE(bad_key.error().starts_with("Failed to build request: ")) << bad_key.error();
  EXPECT_EQ(good.tcp_connections(), 1);

  EXPECT_EQ(finish(), "kept");
}

TEST_F(RealtimeSessionTest, ASecondStartReplacesTheFirstAndClosesIt) {
  WebSocketTestServer first({after_commit(), testing::send_text(completed("first"))});
  WebSocketTestServer second({after_commit(), testing::send_text(completed("second"))});
  ASSERT_TRUE(start(first));
  ASSERT_TRUE(start(second));
  EXPECT_TRUE(first.wait_until([](const auto& seen) { return seen.at(0).ended; }))
      << "the replaced session still holds its connection";
  EXPECT_EQ(first.connections().at(0).messages, std::vector<std::string>{session_update_message()});
  EXPECT_EQ(finish(), "second");
}

TEST_F(RealtimeSessionTest, AServerThatNeverAnswersFailsTheStartWhenTheTimeIsUp) {
  testing::SilentListener stalled;
  WebSocketTestServer held({after_commit(), testing::send_text(completed("kept"))});
  ASSERT_TRUE(start(held));
  RealtimeContext to_stalled{pool_.get_executor(), app_, stalled.url(), 300ms};
  auto starting =
      boost::asio::co_spawn(pool_, start_realtime_session(to_stalled, audio_, realtime_, "sk-test"),
                            boost::asio::use_future);
  ASSERT_EQ(starting.wait_for(30s), std::future_status::ready) << "the start never ends";
  EXPECT_EQ(starting.get(), fail("WebSocket connection failed: timed out"));
  EXPECT_EQ(stalled.accepted(), 1);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (stalled.closed_by_client() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(stalled.closed_by_client(), 1) << "the abandoned connection is closed";
  EXPECT_EQ(finish(), "kept");
}

TEST_F(RealtimeSessionTest, ASessionReadyAfterItsRecordingEndedIsClosedNotStored) {
  WebSocketTestServer held({after_commit(), testing::send_text(completed("kept"))});
  ASSERT_TRUE(start(held));
  // The set-up waits for the server; meanwhile the recording is stopped, as when the page that
  // started it goes away.
  WebSocketTestServer late({testing::await_text("never")},
                           {.before_upgrade = [this] { ASSERT_TRUE(stop_recording(audio_)); }});
  EXPECT_EQ(start(late), fail("The recording ended before the realtime session was ready"));
  EXPECT_TRUE(late.wait_until([](const auto& seen) { return seen.at(0).ended; }));
  EXPECT_EQ(finish(), "kept");
}

TEST_F(RealtimeSessionTest, AnUnfinishedSessionIsClosedOnceNobodyWaitsForIt) {
  WebSocketTestServer server({after_commit()});
  ASSERT_TRUE(start(server));
  EXPECT_EQ(finish(300ms), fail("No transcript received"));
  EXPECT_TRUE(server.wait_until([](const auto& seen) { return seen.at(0).ended; }));
}

TEST_F(RealtimeSessionTest, OnceTheWriterHasEndedNothingCanBeQueued) {
  WebSocketTestServer server({testing::await_text("session.update"), {ServerStep::drop}});
  ASSERT_TRUE(start(server));
  auto session = take();
  ASSERT_TRUE(server.wait_until([](const auto& seen) { return seen.at(0).ended; }));
  // Sends into the dropped connection fail, and the writer ends with the first that does.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (session->sender.send("{}") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(session->sender.send("{}"));
  auto result =
      testing::run_awaitable(pool_.get_executor(), finish_realtime_session(std::move(*session)));
  EXPECT_EQ(result, fail("Failed to commit audio: the session's message queue is closed"));
}

TEST_F(RealtimeSessionTest, TheWaitForTheTranscriptIsBounded) {
  WebSocketTestServer server({after_commit()});
  ASSERT_TRUE(start(server));
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(finish(300ms), fail("No transcript received"));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

TEST_F(RealtimeSessionTest, DetachedReadersHoldNoWorker) {
  // Two workers; three sessions left reading on connections that never end.
  std::vector<std::unique_ptr<WebSocketTestServer>> servers;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<WebSocketTestServer>(std::vector<ServerStep>{}));
    ASSERT_TRUE(start(*servers.back()));
  }
  take();  // the last one is left to read on too
  WebSocketTestServer answering({after_commit(), testing::send_text(completed("still here"))});
  ASSERT_TRUE(start(answering));
  EXPECT_EQ(finish(), "still here");
  auto plain = boost::asio::post(pool_, boost::asio::use_future([] { return 42; }));
  EXPECT_EQ(plain.get(), 42);
}

}  // namespace
}  // namespace quillwave

// The audio commands of the command table on a PulseAudio server of the test's own, whose
// default source is a virtual microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/global_shortcut_plugin.hpp"
#include "app/page_load.hpp"
#include "audio/audio_state.hpp"
#include "realtime/realtime_session.hpp"
#include "support/fake_app.hpp"
#include "support/fake_global_shortcuts.hpp"
#include "support/pulse_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/websocket_test_server.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;

class AudioCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs PulseAudio (pulseaudio, pactl, pacat)";
    server = std::make_unique<testing::PrivatePulseServer>();
    app->states().manage(AppAudioState{});
  }

  testing::CapturedReply dispatch(std::string name, nlohmann::json args) {
    auto reply = std::make_shared<testing::CapturedReply>();
    CommandCall call{.name = std::move(name), .args = std::move(args)};
    call.responder = testing::capture(reply);
    EXPECT_TRUE(dispatch_command(std::move(call), app));
    return *reply;
  }

  bool eventually_levels(std::size_t count) {
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
      if (app->events_named("audio-level").size() >= count) return true;
    return false;
  }

  std::unique_ptr<testing::PrivatePulseServer> server;
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
};

TEST_F(AudioCommands, RecordFromTheDefaultSource) {
  auto started = dispatch("start_recording", {{"deviceId", nullptr}});
  ASSERT_TRUE(started.ok) << started.body;
  EXPECT_TRUE(started.body.is_null());
  ASSERT_TRUE(eventually_levels(5));
  EXPECT_TRUE(dispatch("stop_recording", {}).ok);

  auto recorder = app->states().try_get<AppAudioState>()->recorder->lock();
  EXPECT_EQ((*recorder)->sample_rate, 48000u);  // the test environment's microphone
  EXPECT_EQ((*recorder)->channels, 2);
  EXPECT_FALSE((*recorder)->samples.empty());
  recorder.reset();

  auto devices = dispatch("get_audio_devices", {});
  ASSERT_TRUE(devices.ok) << devices.body;
  EXPECT_NE(devices.body.dump().find(R"({"id":"Test_Microphone","name":"Test_Microphone"})"),
            std::string::npos);

  auto bad = dispatch("start_recording", {{"deviceId", 7}});
  EXPECT_EQ(bad.body,
            "invalid args `deviceId` for command `start_recording`: invalid type: "
            "integer `7`, expected a string");
  // The state object is read before the page's arguments.
  EXPECT_EQ(dispatch("start_mic_test", {{"deviceId", 7}}).body,
            "state not managed for field `state` on command `start_mic_test`: no `MicTestState` "
            "was registered at start-up");
  auto unmanaged = dispatch("stop_mic_test", {});
  EXPECT_EQ(unmanaged.body,
            "state not managed for field `state` on command `stop_mic_test`: no `MicTestState` "
            "was registered at start-up");
}

// The record streams on the server (the virtual microphone has one of its own).
int record_streams() {
  std::string listing = testing::run_command("pactl list short source-outputs");
  return static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
}

TEST_F(AudioCommands, APageThatLoadsAnewEndsWhatTheLastOneStarted) {
  app->states().manage(MicTestState{});
  app->states().manage(RealtimeSessionState{});
  auto grabs = std::make_shared<testing::FakeGrabs>();
  app->states().manage(GlobalShortcutState{
      std::make_shared<ShortcutRegistry>(std::make_unique<testing::FakeGlobalShortcuts>(grabs))});
  const int before = record_streams();

  ASSERT_TRUE(dispatch("start_recording", {{"deviceId", nullptr}}).ok);
  ASSERT_TRUE(dispatch("start_mic_test", {{"deviceId", nullptr}}).ok);
  ASSERT_TRUE(dispatch("register_escape_shortcut", {}).ok);
  testing::WebSocketTestServer service({testing::await_text("never")});
  RealtimeContext context{testing::test_runtime(), app, service.url()};
  ASSERT_TRUE(testing::run_awaitable(
      start_realtime_session(context, *app->states().try_get<AppAudioState>(),
                             *app->states().try_get<RealtimeSessionState>(), "sk-test")));
  ASSERT_EQ(record_streams(), before + 2);
  ASSERT_EQ(grabs->grabbed.size(), 1u);

  end_what_the_last_page_started(*app);
  for (auto until = std::chrono::steady_clock::now() + 5s;
       record_streams() > before && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(record_streams(), before) << "the microphone is still in use";
  EXPECT_FALSE(app->states().try_get<AppAudioState>()->recorder->lock().value()->is_recording);
  EXPECT_FALSE(app->states().try_get<RealtimeSessionState>()->session->lock().value()->has_value());
  EXPECT_TRUE(service.wait_until([](const auto& seen) { return seen.at(0).ended; }))
      << "the recording's realtime session is still open";
  EXPECT_TRUE(grabs->grabbed.empty()) << "Escape is still taken from other applications";

  // Nothing running: a page load changes nothing and fails nowhere.
  end_what_the_last_page_started(*app);
  EXPECT_TRUE(dispatch("start_recording", {{"deviceId", nullptr}}).ok);
  EXPECT_TRUE(dispatch("stop_recording", {}).ok);
}

TEST_F(AudioCommands, ACancelledRecordingStopsAndClosesItsRealtimeSessionAtOnce) {
  app->states().manage(RealtimeSessionState{});
  const int before = record_streams();
  ASSERT_TRUE(dispatch("start_recording", {{"deviceId", nullptr}}).ok);
  testing::WebSocketTestServer service({testing::await_text("never")});
  RealtimeContext context{testing::test_runtime(), app, service.url()};
  ASSERT_TRUE(testing::run_awaitable(
      start_realtime_session(context, *app->states().try_get<AppAudioState>(),
                             *app->states().try_get<RealtimeSessionState>(), "sk-test")));

  auto cancelled = dispatch("cancel_recording", {});
  EXPECT_TRUE(cancelled.ok && cancelled.body.is_null()) << cancelled.body;
  EXPECT_FALSE(app->states().try_get<AppAudioState>()->recorder->lock().value()->is_recording);
  EXPECT_FALSE(app->states().try_get<RealtimeSessionState>()->session->lock().value()->has_value());
  EXPECT_TRUE(service.wait_until([](const auto& seen) { return seen.at(0).ended; }, 2s))
      << "the cancelled recording's realtime session is still open";
  for (auto until = std::chrono::steady_clock::now() + 5s;
       record_streams() > before && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(record_streams(), before) << "the microphone is still in use";

  // Nothing to cancel: nothing fails.
  EXPECT_TRUE(dispatch("cancel_recording", {}).ok);
}

}  // namespace
}  // namespace quillwave

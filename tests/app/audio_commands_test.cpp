// The audio commands of the command table on a PulseAudio server of the test's own, whose
// default source is a virtual microphone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/dispatcher.hpp"
#include "audio/audio_state.hpp"
#include "support/fake_app.hpp"
#include "support/pulse_server.hpp"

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

}  // namespace
}  // namespace quillwave

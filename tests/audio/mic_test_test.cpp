#include "audio/mic_test.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/fake_audio_input.hpp"
#include "support/fake_events.hpp"

namespace quillwave {
namespace {

using testing::FakeAudioInput;
using testing::FakeEvents;

class MicTest : public ::testing::Test {
 protected:
  MicTest() {
    input.devices_list = {{"mic", "Microphone"}, {"usb", "USB Mic"}};
    input.default_id = "mic";
  }
  Result<void> start(std::optional<std::string> device_id = std::nullopt) {
    return start_mic_test(input, app, state, device_id);
  }
  InputStreamHandle held() { return **state.stream->lock(); }

  FakeAudioInput input;
  std::shared_ptr<FakeEvents> app = std::make_shared<FakeEvents>();
  MicTestState state;
};

TEST_F(MicTest, EmitsADisplayLevelPerBuffer) {
  ASSERT_TRUE(start("USB Mic"));
  EXPECT_EQ(input.last().device, "usb");
  EXPECT_EQ(input.last().plays, 1);
  for (float magnitude : {0.0f, 0.0625f, 0.25f})
    input.last().on_data(std::vector<float>{magnitude, -magnitude});
  input.last().on_data({});
  auto levels = app->events_named("mic-test-level");
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_EQ(levels[0].payload, 0.0);
  EXPECT_EQ(levels[1].payload, 0.625);
  EXPECT_EQ(levels[2].payload, 1.0);
  EXPECT_EQ(levels[3].payload, 1.0);  // an empty buffer
}

TEST_F(MicTest, ANewTestReplacesTheOldOneAndStopEmptiesTheState) {
  bool first_ran_during_second_build = false;
  ASSERT_TRUE(start());
  input.during_build = [&] { first_ran_during_second_build = !input.last().released; };
  ASSERT_TRUE(start());
  EXPECT_TRUE(first_ran_during_second_build);
  ASSERT_EQ(input.built.size(), 2u);
  EXPECT_TRUE(input.built[0]->released);
  EXPECT_FALSE(input.built[1]->released);
  EXPECT_NE(held(), nullptr);

  ASSERT_TRUE(stop_mic_test(state));
  EXPECT_TRUE(input.built[1]->released);
  EXPECT_EQ(held(), nullptr);
  ASSERT_TRUE(stop_mic_test(state));
}

TEST_F(MicTest, FailuresLeaveTheRunningTestAlone) {
  ASSERT_TRUE(start());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reply;
  };
  const Case cases[] = {
      {"build text is not mapped",
       [&] {
         input.build_error = AudioError{AudioErrorKind::backend_specific, "OSStatus -50"};
       },
       "A backend-specific error has occurred: OSStatus -50"},
      {"refused access is the layer's text",
       [&] {
         input.build_error = AudioError{AudioErrorKind::access_denied, "Access denied"};
       },
       "A backend-specific error has occurred: Access denied"},
      {"start failure",
       [&] {
         input.play_error = AudioError{AudioErrorKind::device_not_available, ""};
       },
       "the device associated with the stream is no longer available"},
      {"unsupported format",
       [&] {
         input.devices_list[0].config = InputConfig{2, 48000, SampleFormat::other};
       },
       "Unsupported sample format"},
      {"no device", [&] { input.default_id.reset(); }, "No input device available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(start().error(), c.reply);
    EXPECT_FALSE(input.built[0]->released);
    EXPECT_TRUE(input.last().released || input.built.size() == 1);
    input.build_error.reset();
    input.play_error.reset();
  }
  EXPECT_EQ(held().use_count(), 2);  // still the first stream, running
}

TEST_F(MicTest, APoisonedLockReleasesTheNewStream) {
  EXPECT_THROW(
      {
        auto guard = state.stream->lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_EQ(start().error(), "Failed to lock mic test state");
  EXPECT_TRUE(input.last().released);
  EXPECT_EQ(stop_mic_test(state).error(), "Failed to lock mic test state");
}

TEST_F(MicTest, StreamErrorsGoOnlyToStandardError) {
  ASSERT_TRUE(start());
  ::testing::internal::CaptureStderr();
  input.last().on_error(AudioError{AudioErrorKind::device_not_available, "Entity killed"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Mic test error: The requested device is no longer available. For example, it has "
            "been unplugged.\n");
  EXPECT_TRUE(app->events().empty());
  EXPECT_NE(held(), nullptr);
}

}  // namespace
}  // namespace quillwave

#include "audio/recorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "support/fake_audio_input.hpp"
#include "support/fake_events.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioInput;
using testing::FakeEvents;

class Recorder : public ::testing::Test {
 protected:
  Recorder() {
    input.devices_list = {{"mic", "Microphone", true, InputConfig{2, 48000}},
                          {"mono", "Mono Mic", true, InputConfig{1, 16000}}};
    input.default_id = "mic";
  }

  Result<void> start(std::optional<std::string> device_id = std::nullopt) {
    return start_recording(input, app, state, device_id);
  }
  AudioRecorder& record() { return **state.recorder->lock(); }  // only while nothing else locks
  void deliver(std::vector<float> buffer) { input.last().on_data(buffer); }
  std::size_t levels() { return app->events_named("audio-level").size(); }

  // Runs a buffer on another thread, as the device's input thread would while stopping, and
  // says whether it got through. One that is still blocked is kept so that it can finish later.
  bool delivered_from_device_thread(FakeAudioInput::Built& stream) {
    auto on_data = stream.on_data;
    auto pending =
        std::async(std::launch::async, [on_data] { on_data(std::vector<float>{0.25f}); });
    bool done = pending.wait_for(2s) == std::future_status::ready;
    blocked.push_back(std::move(pending));
    return done;
  }

  FakeAudioInput input;
  std::shared_ptr<FakeEvents> app = std::make_shared<FakeEvents>();
  AppAudioState state;
  std::vector<std::future<void>> blocked;
};

TEST_F(Recorder, RecordsTheDevicesConfigurationAndEveryBuffer) {
  ASSERT_TRUE(start("Mono Mic"));
  EXPECT_EQ(input.last().device, "mono");
  EXPECT_EQ(input.last().channels, 1);
  EXPECT_EQ(input.last().sample_rate, 16000u);
  EXPECT_EQ(input.last().plays, 1);
  EXPECT_TRUE(record().is_recording);
  EXPECT_EQ(record().sample_rate, 16000u);
  EXPECT_EQ(record().channels, 1);

  deliver({0.5f, -0.5f, 0.5f, -0.5f});
  deliver({0.0f, 0.0f});
  deliver({2.0f, -2.0f});
  deliver({});
  auto events = app->events_named("audio-level");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload, 0.5);
  EXPECT_EQ(events[1].payload, 0.0);
  EXPECT_EQ(events[2].payload, 2.0);  // not capped
  EXPECT_TRUE(events[3].payload.is_null());
  EXPECT_EQ(record().samples, (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f, 0, 0, 2, -2}));
}

TEST_F(Recorder, TheCapDropsWholeBuffersButNotTheirLevels) {
  ASSERT_TRUE(start());
  record().samples.assign(57'999'000, 0.0f);
  deliver(std::vector<float>(1'000, 0.5f));
  EXPECT_EQ(record().samples.size(), kMaxRecordedSamples);
  deliver({0.5f});
  deliver(std::vector<float>(480, 0.25f));
  EXPECT_EQ(record().samples.size(), kMaxRecordedSamples);
  EXPECT_EQ(record().samples.back(), 0.5f);
  EXPECT_LE(record().samples.capacity(), kMaxRecordedSamples);
  EXPECT_EQ(levels(), 3u);
}

TEST_F(Recorder, StartTwiceAndStopTwice) {
  ASSERT_TRUE(start());
  deliver({0.1f, 0.2f});
  ASSERT_TRUE(start("Mono Mic"));  // changes nothing
  EXPECT_EQ(input.built.size(), 1u);
  EXPECT_EQ(record().channels, 2);
  deliver({0.3f, 0.4f});
  EXPECT_EQ(record().samples, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));

  ASSERT_TRUE(stop_recording(state));
  EXPECT_TRUE(input.last().released);
  EXPECT_FALSE(record().is_recording);
  EXPECT_EQ(record().stream, nullptr);
  ASSERT_TRUE(stop_recording(state));
  EXPECT_EQ(record().samples.size(), 4u);  // kept for the transcription

  std::size_t storage = record().samples.capacity();
  ASSERT_TRUE(start());  // empties the buffer, keeps its storage
  EXPECT_TRUE(record().samples.empty());
  EXPECT_EQ(record().samples.capacity(), storage);
}

TEST_F(Recorder, StopWithoutRecordingChangesNothing) {
  record().samples = {1, 2, 3};
  ASSERT_TRUE(stop_recording(state));
  EXPECT_EQ(record().samples.size(), 3u);
  EXPECT_FALSE(record().is_recording);
}

TEST_F(Recorder, LockIsHeldAcrossTheBuildAndNeverAtRelease) {
  std::future<void> waiting;
  input.during_build = [&] {
    waiting = std::async(std::launch::async, [this] { (void)state.recorder->lock(); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  };
  ASSERT_TRUE(start());
  waiting.get();  // the lock was let go once the stream was stored

  bool got_through = false;
  input.on_release = [&](FakeAudioInput::Built& stream) {
    got_through = delivered_from_device_thread(stream);
  };
  ASSERT_TRUE(stop_recording(state));
  EXPECT_TRUE(got_through);
  EXPECT_EQ(record().samples, std::vector<float>{0.25f});  // delivered while stopping
}

TEST_F(Recorder, AFailedStartReleasesItsStreamAfterUnlocking) {
  struct Case {
    AudioErrorKind kind;
    const char* description;
    const char* reply;
  };
  const Case cases[] = {
      {AudioErrorKind::device_not_available, "gone",
       "the device associated with the stream is no longer available"},
      {AudioErrorKind::backend_specific, "Timeout",
       "A backend-specific error has occurred: Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    input.play_error = AudioError{c.kind, c.description};
    bool got_through = false;
    input.on_release = [&](FakeAudioInput::Built& stream) {
      got_through = delivered_from_device_thread(stream);
    };
    EXPECT_EQ(start().error(), c.reply);
    EXPECT_TRUE(input.last().released);
    EXPECT_TRUE(got_through);
    EXPECT_FALSE(record().is_recording);
    EXPECT_EQ(record().stream, nullptr);
  }
}

TEST_F(Recorder, BuildErrorsAreMappedToPermissionDenied) {
  struct Case {
    AudioErrorKind kind;
    const char* description;
    const char* reply;
  };
  const Case cases[] = {
      {AudioErrorKind::backend_specific, "OSStatus -50", "microphone_permission_denied"},
      {AudioErrorKind::backend_specific, "kAudioHardwareNotRunningError",
       "microphone_permission_denied"},
      {AudioErrorKind::backend_specific, "code 1852797029", "microphone_permission_denied"},
      {AudioErrorKind::access_denied, "Access denied", "microphone_permission_denied"},
      {AudioErrorKind::backend_specific, "Timeout",
       "A backend-specific error has occurred: Timeout"},
      {AudioErrorKind::device_not_available, "",
       "The requested device is no longer available. For example, it has been unplugged."},
      {AudioErrorKind::stream_config_not_supported, "",
       "The requested stream configuration is not supported by the device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    input.build_error = AudioError{c.kind, c.description};
    record().samples = {1, 2};
    EXPECT_EQ(start().error(), c.reply);
    EXPECT_TRUE(record().samples.empty());  // emptied before the build
    EXPECT_FALSE(record().is_recording);
  }
}

TEST_F(Recorder, UnsupportedSampleFormatLeavesAnEmptyBufferWithTheNewConfiguration) {
  input.devices_list[0].config = InputConfig{4, 96000, SampleFormat::other};
  record().samples = {1, 2, 3};
  EXPECT_EQ(start().error(), "Unsupported sample format");
  EXPECT_TRUE(record().samples.empty());
  EXPECT_EQ(record().sample_rate, 96000u);
  EXPECT_EQ(record().channels, 4);
  EXPECT_FALSE(record().is_recording);
  EXPECT_TRUE(input.built.empty());
}

TEST_F(Recorder, FailuresBeforeTheLockChangeNothing) {
  record().samples = {1, 2, 3};
  input.default_id.reset();
  EXPECT_EQ(start().error(), "No input device available");
  input.default_id = "mic";
  input.devices_list[0].config =
      std::unexpected(AudioError{AudioErrorKind::stream_type_not_supported, ""});
  EXPECT_EQ(start().error(), "The requested stream type is not supported by the device.");
  EXPECT_EQ(record().samples.size(), 3u);
  EXPECT_EQ(record().sample_rate, 44100u);
}

TEST_F(Recorder, APoisonedLockFailsTheCommandsAndDropsBuffers) {
  ASSERT_TRUE(start());
  EXPECT_THROW(
      {
        auto held = state.recorder->lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  deliver({0.5f});
  EXPECT_EQ(levels(), 1u);  // the level still goes out
  EXPECT_EQ(start().error(), "Failed to lock audio state");
  EXPECT_EQ(stop_recording(state).error(), "Failed to lock audio state");
  EXPECT_FALSE(input.last().released);
}

TEST_F(Recorder, StreamErrorsGoToStandardErrorAndThePage) {
  ASSERT_TRUE(start());
  ::testing::internal::CaptureStderr();
  input.last().on_error(AudioError{AudioErrorKind::device_not_available, "Entity killed"});
  std::string written = ::testing::internal::GetCapturedStderr();
  const std::string gone =
      "The requested device is no longer available. For example, it has been unplugged.";
  EXPECT_EQ(written, "an error occurred on stream: " + gone + "\n");
  auto errors = app->events_named("audio-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload, gone);
  EXPECT_TRUE(record().is_recording);  // until the page stops
}

TEST_F(Recorder, AFailingEmitIsIgnored) {
  ASSERT_TRUE(start());
  app->emit_error = "no listener";
  deliver({0.5f});
  EXPECT_EQ(record().samples.size(), 1u);
}

}  // namespace
}  // namespace quillwave

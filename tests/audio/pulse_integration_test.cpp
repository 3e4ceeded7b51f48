// The recorder, the microphone test and the device list on a real PulseAudio server (the one
// scripts/test-env starts), with devices of each test's own and speech from espeak-ng.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>

#include "audio/device_list.hpp"
#include "audio/levels.hpp"
#include "audio/mic_test.hpp"
#include "audio/recorder.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/fake_events.hpp"
#include "support/pulse_server.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using testing::FakeEvents;
using testing::TestMicrophone;

const std::string kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";

// The real layer, noting every buffer it hands to a stream's data callback.
class NotingInput : public AudioInput {
 public:
  std::optional<InputDevice> default_input_device() override { return real.default_input_device(); }
  AudioResult<std::vector<InputDevice>> devices() override { return real.devices(); }
  bool offers_input(const InputDevice& device) override { return real.offers_input(device); }
  AudioResult<std::string> device_name(const InputDevice& device) override {
    return real.device_name(device);
  }
  AudioResult<InputConfig> default_input_config(const InputDevice& device) override {
    return real.default_input_config(device);
  }
  AudioResult<std::shared_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                               std::uint16_t channels,
                                                               std::uint32_t sample_rate,
                                                               DataCallback on_data,
                                                               ErrorCallback on_error) override {
    ++builds;
    return real.build_input_stream(
        device, channels, sample_rate,
        [this, on_data = std::move(on_data)](std::span<const float> buffer) {
          {
            std::lock_guard<std::mutex> hold(mutex);
            buffer_levels.push_back(buffer_rms(buffer));
            buffer_sizes.push_back(buffer.size());
          }
          on_data(buffer);
        },
        std::move(on_error));
  }

  std::vector<float> levels() {
    std::lock_guard<std::mutex> hold(mutex);
    return buffer_levels;
  }
  std::vector<std::size_t> sizes() {
    std::lock_guard<std::mutex> hold(mutex);
    return buffer_sizes;
  }

  PulseAudioInput real;
  int builds = 0;
  std::mutex mutex;
  std::vector<float> buffer_levels;
  std::vector<std::size_t> buffer_sizes;
};

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
  for (auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
    if (condition()) return true;
  return condition();
}

class OnPulseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs PulseAudio (pulseaudio, pactl, pacat)";
    folder = std::filesystem::temp_directory_path() /
             ("qw-audio-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    server = std::make_unique<testing::PrivatePulseServer>();
  }
  void TearDown() override {
    server.reset();
    std::filesystem::remove_all(folder);
  }

  // Speech at the given rate, mono: the file to play and its samples.
  std::vector<float> make_speech(int rate, std::string& wav) {
    wav = (folder / "speech.wav").string();
    std::string raw = (folder / "speech.raw").string();
    testing::run_command("espeak-ng -w " + (folder / "spoken.wav").string() +
                         " 'Quillwave records every word of this sentence.'");
    testing::run_command("sox " + (folder / "spoken.wav").string() + " -r " + std::to_string(rate) +
                         " -c 1 " + wav);
    testing::run_command("sox " + wav + " -t raw -e floating-point -b 32 " + raw);
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  AudioRecorder& record() { return **state.recorder->lock(); }
  std::size_t count(std::string_view event) { return app->events_named(event).size(); }

  std::filesystem::path folder;
  std::unique_ptr<testing::PrivatePulseServer> server;
  std::shared_ptr<FakeEvents> app = std::make_shared<FakeEvents>();
  AppAudioState state;
};

std::size_t first_sound(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > 0.02f) return i;
  return samples.size();
}

// The best normalised correlation of the speech with the recording near the speech's onset.
double correlation(const std::vector<float>& recording, const std::vector<float>& speech) {
  long offset = static_cast<long>(first_sound(recording)) - static_cast<long>(first_sound(speech));
  double best = 0;
  for (long lag = offset - 64; lag <= offset + 64; ++lag) {
    double cross = 0, recorded_energy = 0, speech_energy = 0;
    for (std::size_t i = 0; i < speech.size(); ++i) {
      long at = static_cast<long>(i) + lag;
      if (at < 0 || at >= static_cast<long>(recording.size())) continue;
      cross += recording[at] * speech[i];
      recorded_energy += recording[at] * recording[at];
      speech_energy += speech[i] * speech[i];
    }
    if (recorded_energy > 0 && speech_energy > 0)
      best = std::max(best, cross / std::sqrt(recorded_energy * speech_energy));
  }
  return best;
}

TEST_F(OnPulseServer, RecordsTheSpeechPlayedAtTheSourcesRateAndChannels) {
  TestMicrophone mic("rec", "QW_Recording_Mic_" + std::to_string(getpid()), 22050, 1);
  std::string wav;
  std::vector<float> speech = make_speech(22050, wav);
  NotingInput input;

  ASSERT_TRUE(start_recording(input, app, state, mic.description()));
  EXPECT_EQ(record().sample_rate, 22050u);
  EXPECT_EQ(record().channels, 1);
  mic.play(wav);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(stop_recording(state));

  std::vector<float> recorded = record().samples;
  EXPECT_GT(recorded.size(), speech.size());
  EXPECT_GT(correlation(recorded, speech), 0.9);

  // One level per buffer, each that buffer's RMS, and none once stopped.
  std::vector<float> buffers = input.levels();
  auto events = app->events_named("audio-level");
  ASSERT_EQ(events.size(), buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i)
    EXPECT_EQ(events[i].payload.get<double>(), buffers[i]) << i;
  // One buffer every 10 ms whatever the server hands on at a time; the last one, shorter, too.
  std::vector<std::size_t> sizes = input.sizes();
  ASSERT_GT(sizes.size(), 100u);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 220u) << i;
  EXPECT_LE(sizes.back(), 220u);
  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}), recorded.size());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count("audio-level"), events.size());
}

TEST_F(OnPulseServer, AVanishedSourceIsReportedOnceAndTheRecordingStaysUntilStopped) {
  TestMicrophone mic("gone", "QW_Vanishing_Mic_" + std::to_string(getpid()), 48000, 2);
  NotingInput input;
  ASSERT_TRUE(start_recording(input, app, state, mic.description()));
  ASSERT_TRUE(eventually([&] { return count("audio-level") >= 5; }));

  ::testing::internal::CaptureStderr();
  mic.unload_source();
  bool reported = eventually([&] { return count("audio-error") > 0; });
  std::size_t levels_at_loss = count("audio-level");
  std::this_thread::sleep_for(300ms);
  std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reported);

  EXPECT_EQ(written, "an error occurred on stream: " + kDeviceGone + "\n");
  auto errors = app->events_named("audio-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload, kDeviceGone);
  EXPECT_EQ(count("audio-level"), levels_at_loss);

  std::size_t kept = record().samples.size();
  EXPECT_GT(kept, 0u);
  EXPECT_TRUE(record().is_recording);
  ASSERT_TRUE(start_recording(input, app, state, mic.description()));  // starts nothing
  EXPECT_EQ(input.builds, 1);
  ASSERT_TRUE(stop_recording(state));
  EXPECT_FALSE(record().is_recording);
  EXPECT_EQ(record().samples.size(), kept);
}

// The layer keeps what it learnt of the sources between recordings; each recording must still
// take the default source, and the format of a source, as the server has them by then.
TEST_F(OnPulseServer, EachRecordingTakesTheSourcesAsTheServerHasThemThen) {
  PulseAudioInput input;
  auto recorded_format = [&](const std::optional<std::string>& device) {
    auto started = start_recording(input, app, state, device);
    EXPECT_TRUE(started) << started.error();
    EXPECT_TRUE(stop_recording(state));
    return std::pair<unsigned, unsigned>(record().sample_rate, record().channels);
  };
  auto follows = [&](const std::optional<std::string>& device,
                     std::pair<unsigned, unsigned> format) {
    // The server's notice of a change reaches the layer a moment after the change.
    return eventually([&] { return recorded_format(device) == format; }, 2s);
  };
  using Format = std::pair<unsigned, unsigned>;

  auto mono = std::make_unique<TestMicrophone>("fmt", "QW_Changing_Mic_" + std::to_string(getpid()),
                                               22050, 1);
  TestMicrophone stereo("fmt2", "QW_Other_Mic_" + std::to_string(getpid()), 32000, 2);
  EXPECT_EQ(recorded_format(std::nullopt), Format(48000, 2));  // the server's own microphone
  testing::run_command("pactl set-default-source " + mono->sink() + "_mic");
  EXPECT_TRUE(follows(std::nullopt, Format(22050, 1)));
  testing::run_command("pactl set-default-source " + stereo.sink() + "_mic");
  EXPECT_TRUE(follows(std::nullopt, Format(32000, 2)));

  // The same source again, with another format.
  std::string name = mono->description();
  EXPECT_EQ(recorded_format(name), Format(22050, 1));
  mono.reset();
  mono = std::make_unique<TestMicrophone>("fmt", name, 16000, 2);
  EXPECT_TRUE(follows(name, Format(16000, 2)));
}

TEST_F(OnPulseServer, MicrophoneTestReportsLevelsUntilStopped) {
  TestMicrophone mic("test", "QW_Test_Level_Mic_" + std::to_string(getpid()), 48000, 2);
  std::string wav;
  make_speech(48000, wav);
  PulseAudioInput input;
  MicTestState test;

  ASSERT_TRUE(start_mic_test(input, app, test, mic.description()));
  mic.play(wav);
  ASSERT_TRUE(stop_mic_test(test));
  auto levels = app->events_named("mic-test-level");
  EXPECT_GT(levels.size(), 100u);
  double loudest = 0;
  for (auto& level : levels) {
    EXPECT_GE(level.payload.get<double>(), 0.0);
    EXPECT_LE(level.payload.get<double>(), 1.0);
    loudest = std::max(loudest, level.payload.get<double>());
  }
  EXPECT_GT(loudest, 0.3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count("mic-test-level"), levels.size());
}

TEST_F(OnPulseServer, AVanishedSourceEndsTheMicrophoneTestQuietly) {
  TestMicrophone mic("testgone", "QW_Test_Gone_Mic_" + std::to_string(getpid()), 48000, 2);
  PulseAudioInput input;
  MicTestState test;
  ASSERT_TRUE(start_mic_test(input, app, test, mic.description()));
  ASSERT_TRUE(eventually([&] { return count("mic-test-level") >= 5; }));

  ::testing::internal::CaptureStderr();
  mic.unload_source();
  std::this_thread::sleep_for(500ms);
  std::size_t levels_after_loss = count("mic-test-level");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Mic test error: " + kDeviceGone + "\n");
  EXPECT_EQ(count("mic-test-level"), levels_after_loss);
  EXPECT_EQ(app->events().size(), levels_after_loss);  // no event reports the loss
  ASSERT_TRUE(stop_mic_test(test));
}

TEST_F(OnPulseServer, DevicesAreTheSourcesByDescriptionDuplicatesKept) {
  std::string twin = "QW_Twin_Mic_" + std::to_string(getpid());
  TestMicrophone first("twin1", twin, 48000, 2), second("twin2", twin, 48000, 2);
  PulseAudioInput input;
  auto listed = get_audio_devices(input);
  ASSERT_TRUE(listed) << listed.error();

  int twins = 0;
  bool test_microphone = false;
  for (auto& entry : *listed) {
    EXPECT_EQ(entry["id"], entry["name"]);
    std::string name = entry["name"];
    EXPECT_NE(name.rfind("Monitor of", 0), 0u) << "monitors are not devices";
    twins += name == twin;
    test_microphone |= name == "Test_Microphone";
  }
  EXPECT_EQ(twins, 2);
  EXPECT_TRUE(test_microphone);
}

TEST(WithoutAServer, ListingFailsAndThereIsNoDefaultDevice) {
  PulseAudioInput input("unix:/nonexistent/quillwave-test/native");
  auto app = std::make_shared<FakeEvents>();
  AppAudioState state;
  EXPECT_EQ(get_audio_devices(input).error(),
            "A backend-specific error has occurred: Connection refused");
  EXPECT_EQ(start_recording(input, app, state, std::nullopt).error(), "No input device available");
  EXPECT_EQ(start_recording(input, app, state, "Microphone").error(),
            "A backend-specific error has occurred: Connection refused");
}

}  // namespace
}  // namespace quillwave

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/device_choice.hpp"
#include "audio/device_list.hpp"
#include "audio/levels.hpp"
#include "support/fake_audio_input.hpp"

namespace quillwave {
namespace {

using testing::FakeAudioInput;

std::vector<float> alternating(float magnitude, std::size_t count) {
  std::vector<float> buffer(count);
  for (std::size_t i = 0; i < count; ++i) buffer[i] = i % 2 ? -magnitude : magnitude;
  return buffer;
}

TEST(Levels, RmsOfABuffer) {
  struct Case {
    float magnitude;
    float rms;
  };
  for (Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{0.0625f, 0.0625f}, Case{2.0f, 2.0f}}) {
    SCOPED_TRACE(c.magnitude);
    EXPECT_EQ(buffer_rms(alternating(c.magnitude, 960)), c.rms);
  }
  EXPECT_TRUE(std::isnan(buffer_rms({})));
}

TEST(Levels, MicTestLevelIsScaledAndCut) {
  struct Case {
    float rms;
    float level;
  };
  for (Case c : {Case{0.0f, 0.0f}, Case{0.0625f, 0.625f}, Case{0.25f, 1.0f}, Case{0.16f, 1.0f},
                 Case{0.17f, 1.0f}, Case{4.0f, 1.0f}, Case{NAN, 1.0f}}) {
    SCOPED_TRACE(c.rms);
    EXPECT_FLOAT_EQ(mic_test_level(c.rms), c.level);
  }
  EXPECT_LT(mic_test_level(0.15f), 1.0f);
}

// Devices as a system lists them: a duplicate name, an output-only device, an unreadable name.
FakeAudioInput typical_system() {
  FakeAudioInput input;
  input.devices_list = {
      {"speakers", "Speakers", false}, {"usb-1", "USB Mic"},
      {"broken", std::nullopt},        {"usb-2", "USB Mic"},
      {"headset", "Headset"},          {"monitor-out", "Headset", false},
  };
  input.default_id = "headset";
  return input;
}

TEST(SelectInputDevice, ChoosesByExactNameOrFallsBackToTheDefault) {
  struct Case {
    std::optional<std::string> device_id;
    std::string chosen;
  };
  const Case cases[] = {
      Case{std::nullopt, "headset"}, Case{"USB Mic", "usb-1"},  // the first of two with one name
      Case{"usb mic", "headset"},                               // letter case counts
      Case{" USB Mic", "headset"},                              // nothing is trimmed
      Case{"Speakers", "headset"},                              // no input: never chosen by name
      Case{"Nowhere", "headset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_id.value_or("(none)"));
    FakeAudioInput input = typical_system();
    auto chosen = select_input_device(input, c.device_id);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->id, c.chosen);
  }
}

TEST(SelectInputDevice, FailuresOfListingAndDefault) {
  FakeAudioInput input = typical_system();
  input.default_id.reset();
  EXPECT_EQ(select_input_device(input, std::nullopt).error(), "No input device available");
  EXPECT_EQ(select_input_device(input, "Nowhere").error(), "No input device available");
  EXPECT_EQ(select_input_device(input, "Headset")->id, "headset");

  input.default_id = "headset";
  input.list_error = AudioError{AudioErrorKind::backend_specific, "Connection refused"};
  EXPECT_EQ(select_input_device(input, "Headset").error(),
            "A backend-specific error has occurred: Connection refused");
  EXPECT_EQ(select_input_device(input, std::nullopt)->id, "headset");  // no listing needed
}

TEST(GetAudioDevices, InputDevicesInTheSystemsOrderDuplicatesKept) {
  FakeAudioInput input = typical_system();
  auto listed = get_audio_devices(input);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->dump(),
            R"([{"id":"USB Mic","name":"USB Mic"},{"id":"USB Mic","name":"USB Mic"},)"
            R"({"id":"Headset","name":"Headset"}])");
}

TEST(GetAudioDevices, OnlyOutputDevicesAndListingFailure) {
  FakeAudioInput input;
  input.devices_list = {{"speakers", "Speakers", false}};
  EXPECT_EQ(get_audio_devices(input)->dump(), "[]");
  input.list_error = AudioError{AudioErrorKind::backend_specific, "Connection refused"};
  EXPECT_EQ(get_audio_devices(input).error(),
            "A backend-specific error has occurred: Connection refused");
}

}  // namespace
}  // namespace quillwave

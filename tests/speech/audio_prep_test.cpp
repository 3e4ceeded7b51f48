#include "speech/audio_prep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quillwave {
namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

std::vector<std::int16_t> pcm_of(const std::string& wav) {
  std::vector<std::int16_t> values;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
    values.push_back(static_cast<std::int16_t>(u16_at(wav, at)));
  return values;
}

std::vector<float> counting(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i);
  return samples;
}

TEST(Downmix, SumsEachFrameAndDividesByTheFullChannelCount) {
  EXPECT_EQ(downmix_to_mono({0.5f, -0.5f, 1.0f}, 2), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(downmix_to_mono({0.3f, 0.6f, 0.9f, 0.1f}, 3),
            (std::vector<float>{(0.0f + 0.3f + 0.6f + 0.9f) / 3.0f, 0.1f / 3.0f}));
  EXPECT_EQ(downmix_to_mono({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}, 2),
            (std::vector<float>{1.5f, 3.5f, 5.5f}));
  EXPECT_TRUE(downmix_to_mono({}, 2).empty());
}

TEST(Downmix, NoneOrOneChannelKeepsTheSamples) {
  const std::vector<float> samples{0.25f, -1.0f, 3.0f};
  EXPECT_EQ(downmix_to_mono(samples, 1), samples);
  EXPECT_EQ(downmix_to_mono(samples, 0), samples);
}

TEST(Resample, PicksSamplesByIndexAboveSixteenKilohertz) {
  MonoAudio from48k = resample_to_16k(counting(10), 48000);
  EXPECT_EQ(from48k.sample_rate, 16000u);
  EXPECT_EQ(from48k.samples, (std::vector<float>{0, 3, 6}));

  MonoAudio from44k = resample_to_16k(counting(100), 44100);
  ASSERT_EQ(from44k.samples.size(), 36u);
  EXPECT_EQ(std::vector<float>(from44k.samples.begin(), from44k.samples.begin() + 8),
            (std::vector<float>{0, 2, 5, 8, 11, 13, 16, 19}));
  EXPECT_EQ(from44k.samples.back(), std::floor(35 * 2.75625));

  EXPECT_TRUE(resample_to_16k({0.5f}, 48000).samples.empty());
}

TEST(Resample, SixteenKilohertzAndBelowStayAsTheyAre) {
  for (std::uint32_t rate : {16000u, 8000u}) {
    MonoAudio kept = resample_to_16k(counting(7), rate);
    EXPECT_EQ(kept.sample_rate, rate);
    EXPECT_EQ(kept.samples, counting(7));
  }
}

TEST(EncodeWav, ScalesTruncatesAndClamps) {
  auto wav = encode_wav(
      {1.0f, -1.0f, 1.5f, -1.5f, 0.99999f, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -0.5f},
      16000);
  ASSERT_TRUE(wav);
  EXPECT_EQ(pcm_of(*wav), (std::vector<std::int16_t>{32767, -32767, 32767, -32768, 32766, 16383, 0,
                                                     0, 32767, -32768, -16383}));
}

TEST(EncodeWav, WritesTheCanonicalHeader) {
  auto wav = encode_wav({0.1f, 0.2f, 0.3f}, 16000);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u + 6u);
  EXPECT_EQ(wav->substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(*wav, 4), 36u + 6u);
  EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(*wav, 16), 16u);
  EXPECT_EQ(u16_at(*wav, 20), 1u);
  EXPECT_EQ(u16_at(*wav, 22), 1u);
  EXPECT_EQ(u32_at(*wav, 24), 16000u);
  EXPECT_EQ(u32_at(*wav, 28), 32000u);
  EXPECT_EQ(u16_at(*wav, 32), 2u);
  EXPECT_EQ(u16_at(*wav, 34), 16u);
  EXPECT_EQ(wav->substr(36, 4), "data");
  EXPECT_EQ(u32_at(*wav, 40), 6u);

  auto at8k = encode_wav({0.1f}, 8000);
  ASSERT_TRUE(at8k);
  EXPECT_EQ(u32_at(*at8k, 24), 8000u);
  EXPECT_EQ(u32_at(*at8k, 28), 16000u);
}

TEST(EncodeWav, ASingleSampleAt48kHzLeavesTheHeaderAlone) {
  MonoAudio audio = resample_to_16k(downmix_to_mono({0.7f}, 1), 48000);
  auto wav = encode_wav(audio.samples, audio.sample_rate);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u);
  EXPECT_EQ(u32_at(*wav, 4), 36u);
  EXPECT_EQ(u32_at(*wav, 40), 0u);
  EXPECT_EQ(u32_at(*wav, 24), 16000u);
}

// The definitions, one sample at a time, for recordings long enough to be split over threads.
std::vector<float> reference_mono(const std::vector<float>& samples, std::size_t channels) {
  std::vector<float> mono;
  for (std::size_t start = 0; start < samples.size(); start += channels) {
    float sum = 0.0f;
    for (std::size_t i = start; i < std::min(samples.size(), start + channels); ++i)
      sum += samples[i];
    mono.push_back(sum / static_cast<float>(channels));
  }
  return mono;
}

std::vector<float> reference_decimation(const std::vector<float>& samples, std::uint32_t rate) {
  const double ratio = rate / 16000.0;
  const auto count = static_cast<std::size_t>(static_cast<double>(samples.size()) / ratio);
  std::vector<float> picked;
  for (std::size_t i = 0; i < count; ++i)
    picked.push_back(samples[static_cast<std::size_t>(static_cast<double>(i) * ratio)]);
  return picked;
}

TEST(AudioPreparation, LongRecordingsMatchTheOneSampleAtATimeDefinition) {
  std::vector<float> recording(6'000'001);
  std::uint32_t state = 12345;
  for (float& sample : recording) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
  }
  for (std::uint16_t channels : {2, 3}) {
    std::vector<float> expected_mono = reference_mono(recording, channels);
    std::vector<float> mono = downmix_to_mono(recording, channels);
    ASSERT_TRUE(mono == expected_mono) << channels << " channels";
    for (std::uint32_t rate : {48000u, 44100u, 22050u, 96000u}) {
      MonoAudio decimated = resample_to_16k(mono, rate);
      ASSERT_TRUE(decimated.samples == reference_decimation(mono, rate)) << rate << " Hz";
    }
  }
  auto wav = encode_wav(recording, 16000);
  ASSERT_TRUE(wav);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < recording.size(); ++i)
    mismatches += static_cast<std::int16_t>(u16_at(*wav, 44 + 2 * i)) !=
                  static_cast<std::int16_t>(recording[i] * 32767.0f);
  EXPECT_EQ(mismatches, 0u);
}

TEST(EncodeWav, ARateOfZeroIsRefused) {
  auto wav = encode_wav({0.5f}, 0);
  ASSERT_FALSE(wav);
  EXPECT_TRUE(wav.error().starts_with("Failed to finalize WAV: ")) << wav.error();
}

}  // namespace
}  // namespace quillwave

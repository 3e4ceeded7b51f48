#include "realtime/pcm24k_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillwave {
namespace {

std::vector<std::int16_t> decode(const std::string& pcm) {
  std::vector<std::int16_t> samples(pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                           static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
  return samples;
}

// Feeds the samples in pieces of the given sizes, cycling through them, then finishes.
std::string encode_in_pieces(Pcm24kEncoder& encoder, const std::vector<float>& samples,
                             std::initializer_list<std::size_t> sizes) {
  std::string pcm;
  std::size_t at = 0;
  for (auto size = sizes.begin(); at < samples.size();) {
    std::size_t take = std::min(*size, samples.size() - at);
    pcm += encoder.feed(std::span(samples).subspan(at, take));
    at += take;
    if (++size == sizes.end()) size = sizes.begin();
  }
  pcm += encoder.finish();
  return pcm;
}

TEST(Pcm24kEncoder, AtTwentyFourKilohertzFramesAreAveragedOneForOneAcrossPieces) {
  // Stereo frames whose average is k / 32767: every output sample names its frame.
  std::vector<float> stereo;
  for (int k = -300; k < 300; ++k) {
    float value = static_cast<float>(k * 100) / 32767.0f;
    stereo.push_back(value + 0.25f);
    stereo.push_back(value - 0.25f);
  }
  stereo.push_back(2.0f);  // a partial last frame is never encoded
  auto encoder = Pcm24kEncoder::create(24000, 2);
  ASSERT_TRUE(encoder);
  std::vector<std::int16_t> out = decode(encode_in_pieces(*encoder, stereo, {3, 1, 8, 5}));
  ASSERT_EQ(out.size(), 600u);
  for (int k = -300; k < 300; ++k) EXPECT_EQ(out[static_cast<std::size_t>(k + 300)], k * 100);
}

TEST(Pcm24kEncoder, ClipsOutOfRangeSamples) {
  auto encoder = Pcm24kEncoder::create(24000, 1);
  ASSERT_TRUE(encoder);
  std::vector<float> loud = {1.5f, -1.5f, 1.0f, -1.0f};
  EXPECT_EQ(decode(encoder->feed(loud)), (std::vector<std::int16_t>{32767, -32767, 32767, -32767}));
}

std::vector<float> sine(double hz, std::uint32_t rate, std::size_t frames, std::uint16_t channels) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c)
      samples.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate)));
  return samples;
}

TEST(Pcm24kEncoder, ResamplesOtherRatesToTheSameSignalWhateverThePieces) {
  for (std::uint32_t rate : {44100u, 48000u, 16000u}) {
    SCOPED_TRACE(rate);
    const std::size_t frames = rate;  // one second
    std::vector<float> stereo = sine(440, rate, frames, 2);

    auto whole = Pcm24kEncoder::create(rate, 2);
    auto pieces = Pcm24kEncoder::create(rate, 2);
    ASSERT_TRUE(whole && pieces);
    std::string at_once = whole->feed(stereo);
    at_once += whole->finish();
    std::string in_pieces = encode_in_pieces(*pieces, stereo, {4411, 1, 960, 2047});
    EXPECT_EQ(at_once, in_pieces);

    std::vector<std::int16_t> out = decode(in_pieces);
    EXPECT_NEAR(static_cast<double>(out.size()), 24000.0, 2.0);
    // Away from the edges the signal is the same 440 Hz tone, sampled at 24 kHz.
    double worst = 0;
    for (std::size_t i = 1000; i + 1000 < out.size(); ++i) {
      double expected = 0.5 * std::sin(2 * std::numbers::pi * 440 * i / 24000.0);
      worst = std::max(worst, std::abs(out[i] / 32767.0 - expected));
    }
    EXPECT_LT(worst, 0.005);
  }
}

TEST(Pcm24kEncoder, RefusesARateOfZeroAndTakesNothingAfterFinishing) {
  EXPECT_FALSE(Pcm24kEncoder::create(0, 1));
  auto encoder = Pcm24kEncoder::create(48000, 1);
  ASSERT_TRUE(encoder);
  encoder->feed(sine(440, 48000, 4800, 1));
  EXPECT_FALSE(encoder->finish().empty());
  EXPECT_EQ(encoder->feed(sine(440, 48000, 4800, 1)), "");
  EXPECT_EQ(encoder->finish(), "");
}

}  // namespace
}  // namespace quillwave

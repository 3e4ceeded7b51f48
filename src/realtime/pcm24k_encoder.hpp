#pragma once
// The recording as the realtime service takes it: mono, 24 kHz, 16-bit little-endian PCM.
// Fed the recorder's interleaved float samples piece by piece, it gives the same bytes as
// one pass over the whole recording would.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

struct soxr;

namespace quillwave {

inline constexpr std::uint32_t kRealtimeSampleRate = 24000;

class Pcm24kEncoder {
 public:
  // Fails only when the resampler cannot be set up for the rate.
  static Result<Pcm24kEncoder> create(std::uint32_t sample_rate, std::uint16_t channels);

  // The PCM bytes that these samples complete; a partial last frame waits for the next piece.
  std::string feed(std::span<const float> interleaved);
  // What the resampler still holds; the encoder takes no more samples afterwards.
  std::string finish();

 private:
  struct SoxrDeleter {
    void operator()(soxr* resampler) const;
  };
  Pcm24kEncoder(std::unique_ptr<soxr, SoxrDeleter> resampler, std::uint32_t sample_rate,
                std::uint16_t channels);
  std::string resample(const float* mono, std::size_t frames, bool draining);

  std::unique_ptr<soxr, SoxrDeleter> resampler_;  // none when the rate is already 24 kHz
  std::uint32_t sample_rate_;
  std::uint16_t channels_;
  bool finished_ = false;  // a drained resampler must not be fed again
  std::vector<float> partial_frame_;
  std::vector<float> mono_;
  std::vector<float> resampled_;
};

}  // namespace quillwave

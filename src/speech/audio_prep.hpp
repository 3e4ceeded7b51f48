#pragma once
// A recording made ready for upload: mono, at most 16 kHz, as a 16-bit PCM WAV in memory.
// Each step works on the buffer it is given and allocates only what its result needs.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quillwave {

struct MonoAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate;
};

// Each frame's samples summed in order and divided by the channel count, a short last frame
// too. 0 or 1 channels leave the samples as they are.
std::vector<float> downmix_to_mono(std::vector<float> samples, std::uint16_t channels);

// Above 16 kHz, picks the sample at index i * (rate / 16000) for every output index i.
MonoAudio resample_to_16k(std::vector<float> samples, std::uint32_t sample_rate);

// The 44-byte header and the samples as signed 16-bit little-endian integers.
Result<std::string> encode_wav(const std::vector<float>& samples, std::uint32_t sample_rate);

}  // namespace quillwave

#include "audio/levels.hpp"

#include <cmath>

namespace quillwave {

float buffer_rms(std::span<const float> buffer) {
  // Summed strictly in sample order, in 32-bit float: the level is defined that way, and each
  // addition waiting for the previous one is what this costs.
  float sum = 0.0f;
  for (float sample : buffer) sum += sample * sample;
  return std::sqrt(sum / static_cast<float>(buffer.size()));
}

float mic_test_level(float rms) {
  float level = std::sqrt(rms) * 2.5f;
  if (std::isnan(level)) return 1.0f;
  return std::fmin(level, 1.0f);
}

}  // namespace quillwave

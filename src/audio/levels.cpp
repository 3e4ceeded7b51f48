#include "audio/levels.hpp"

#include <cmath>

namespace quillwave {

float buffer_rms(std::span<const float> buffer) {
  // Squares summed into independent lanes (sample i into lane i % kLanes), then the lanes in
  // order: one strictly sequential sum would cost several times the copy of the buffer.
  constexpr std::size_t kLanes = 16;
  float lanes[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= buffer.size(); i += kLanes)
    for (std::size_t lane = 0; lane < kLanes; ++lane)
      lanes[lane] += buffer[i + lane] * buffer[i + lane];
  float sum = 0.0f;
  for (float lane : lanes) sum += lane;
  for (; i < buffer.size(); ++i) sum += buffer[i] * buffer[i];
  return std::sqrt(sum / static_cast<float>(buffer.size()));
}

float mic_test_level(float rms) {
  float level = std::sqrt(rms) * 2.5f;
  if (std::isnan(level)) return 1.0f;
  return std::fmin(level, 1.0f);
}

}  // namespace quillwave

#pragma once
// Levels of one input buffer: the recorder's RMS and the microphone test's display level.
#include <span>

namespace quillwave {

// sqrt(sum of squares / n) in 32-bit float; not a number for an empty buffer.
float buffer_rms(std::span<const float> buffer);

// min(sqrt(rms) * 2.5, 1), and 1 when that is not a number.
float mic_test_level(float rms);

}  // namespace quillwave

// Audio preparation of 600 s of 48 kHz stereo against one plain copy of the same samples,
// measured side by side in one run so that a noisy machine still gives a stable ratio.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "speech/audio_prep.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSamples = 600 * 48000 * 2;
constexpr int kRounds = 15;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::vector<float> input(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i)
    input[i] = 0.8f * std::sin(static_cast<float>(i % 48000) * 0.0013f);
  std::vector<float> copy_target(kSamples, 1.0f);  // touched, so the copy pays no page faults

  double best_prep = 1e9, best_copy = 1e9;
  std::size_t wav_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    std::memcpy(copy_target.data(), input.data(), kSamples * sizeof(float));
    best_copy = std::min(best_copy, seconds_since(start));

    std::vector<float> recording = input;  // what the command copies out under the lock
    start = Clock::now();
    auto mono = quillwave::downmix_to_mono(std::move(recording), 2);
    auto audio = quillwave::resample_to_16k(std::move(mono), 48000);
    auto wav = quillwave::encode_wav(audio.samples, audio.sample_rate);
    best_prep = std::min(best_prep, seconds_since(start));
    wav_bytes = wav ? wav->size() : 0;
  }

  std::printf("samples %zu, wav bytes %zu\n", kSamples, wav_bytes);
  std::printf("memcpy %.1f ms, preparation %.1f ms (best of %d)\n", best_copy * 1e3,
              best_prep * 1e3, kRounds);
  std::printf("RATIO audio_prep_vs_memcpy %.3f\n", best_prep / best_copy);
  return copy_target[kSamples / 2] == input[kSamples / 2] && wav_bytes > 0 ? 0 : 1;
}

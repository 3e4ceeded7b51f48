#include "speech/audio_prep.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "speech/parallel_ranges.hpp"

namespace quillwave {

namespace {

constexpr std::size_t kHeaderSize = 44;

void put_u16(char* at, std::uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

void put_u32(char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::int16_t to_pcm16(float sample) {
  float scaled = sample * 32767.0f;
  scaled = scaled == scaled ? scaled : 0.0f;  // NaN
  scaled = std::min(std::max(scaled, -32768.0f), 32767.0f);
  return static_cast<std::int16_t>(scaled);  // truncates toward zero
}

// Little-endian 16-bit samples, converted block by block so that the loop vectorises.
void write_pcm16(const float* samples, std::size_t count, char* out) {
  constexpr std::size_t kBlock = 2048;
  std::int16_t block[kBlock];
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t n = std::min(kBlock, count - start);
    for (std::size_t i = 0; i < n; ++i) block[i] = to_pcm16(samples[start + i]);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out + 2 * start, block, 2 * n);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        put_u16(out + 2 * (start + i), static_cast<std::uint16_t>(block[i]));
    }
  }
}

}  // namespace

std::vector<float> downmix_to_mono(std::vector<float> samples, std::uint16_t channels) {
  if (channels <= 1) return samples;
  const std::size_t count = samples.size();
  const std::size_t frames = (count + channels - 1) / channels;
  const float divisor = static_cast<float>(channels);
  float* data = samples.data();
  // In place: frame f is written to index f, never above the samples it reads.
  const std::size_t whole = count / channels;
  auto first_read = [channels](std::size_t frame) { return frame * channels; };
  if (channels == 2) {
    parallel_in_place(whole, first_read, [data, divisor](std::size_t begin, std::size_t end) {
#pragma GCC ivdep
      for (std::size_t f = begin; f < end; ++f)
        data[f] = (0.0f + data[2 * f] + data[2 * f + 1]) / divisor;
    });
  } else {
    parallel_in_place(whole, first_read, [=](std::size_t begin, std::size_t end) {
      for (std::size_t f = begin; f < end; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += data[f * channels + c];
        data[f] = sum / divisor;
      }
    });
  }
  if (whole < frames) {
    float sum = 0.0f;
    for (std::size_t i = whole * channels; i < count; ++i) sum += data[i];
    data[whole] = sum / divisor;
  }
  samples.resize(frames);
  return samples;
}

MonoAudio resample_to_16k(std::vector<float> samples, std::uint32_t sample_rate) {
  if (sample_rate <= 16000) return {std::move(samples), sample_rate};
  const double ratio = sample_rate / 16000.0;
  const std::size_t count = samples.size();
  const auto output_count = static_cast<std::size_t>(static_cast<double>(count) / ratio);
  float* data = samples.data();
  // In place: the source index i * ratio is never below i.
  auto first_read = [ratio](std::size_t i) {
    return static_cast<std::size_t>(static_cast<double>(i) * ratio);
  };
  if (ratio == std::floor(ratio)) {
    // A whole ratio (48 kHz, 32 kHz, ...): i * ratio is exact, a plain stride.
    const auto stride = static_cast<std::size_t>(ratio);
    parallel_in_place(output_count, first_read, [data, stride](std::size_t begin, std::size_t end) {
#pragma GCC ivdep
      for (std::size_t i = begin; i < end; ++i) data[i] = data[i * stride];
    });
  } else {
    parallel_in_place(output_count, first_read, [=](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        auto index = static_cast<std::size_t>(static_cast<double>(i) * ratio);
        data[i] = index < count ? data[index] : 0.0f;
      }
    });
  }
  samples.resize(output_count);
  return {std::move(samples), 16000};
}

Result<std::string> encode_wav(const std::vector<float>& samples, std::uint32_t sample_rate) {
  constexpr std::size_t kMaxSamples = (std::numeric_limits<std::uint32_t>::max() - 36) / 2;
  if (samples.size() > kMaxSamples)
    return fail("Failed to finalize WAV: too many samples for one WAV file");
  if (sample_rate == 0) return fail("Failed to finalize WAV: the sample rate is 0");
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);

  std::string wav;
  wav.resize_and_overwrite(kHeaderSize + data_size, [&](char* out, std::size_t size) {
    std::memcpy(out, "RIFF", 4);
    put_u32(out + 4, 36 + data_size);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);
    put_u16(out + 22, 1);
    put_u32(out + 24, sample_rate);
    put_u32(out + 28, sample_rate * 2);
    put_u16(out + 32, 2);
    put_u16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put_u32(out + 40, data_size);

    char* pcm = out + kHeaderSize;
    parallel_ranges(0, samples.size(), [&](std::size_t begin, std::size_t end) {
      write_pcm16(samples.data() + begin, end - begin, pcm + 2 * begin);
    });
    return size;
  });
  return wav;
}

}  // namespace quillwave

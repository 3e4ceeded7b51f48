#include "realtime/pcm24k_encoder.hpp"

#include <fmt/format.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace quillwave {

namespace {

void append_pcm16(std::string& out, std::span<const float> samples) {
  std::size_t at = out.size();
  out.resize(at + 2 * samples.size());
  for (float sample : samples) {
    float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrintf(scaled)));
    out[at++] = static_cast<char>(value & 0xFF);
    out[at++] = static_cast<char>(value >> 8);
  }
}

}  // namespace

void Pcm24kEncoder::SoxrDeleter::operator()(soxr* resampler) const {
  soxr_delete(resampler);
}

Pcm24kEncoder::Pcm24kEncoder(std::unique_ptr<soxr, SoxrDeleter> resampler,
                             std::uint32_t sample_rate, std::uint16_t channels)
    : resampler_(std::move(resampler)),
      sample_rate_(sample_rate),
      channels_(std::max<std::uint16_t>(channels, 1)) {}

Result<Pcm24kEncoder> Pcm24kEncoder::create(std::uint32_t sample_rate, std::uint16_t channels) {
  if (sample_rate == 0) return fail("Unsupported sample rate: 0 Hz");
  std::unique_ptr<soxr, SoxrDeleter> resampler;
  if (sample_rate != kRealtimeSampleRate) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(
        soxr_create(sample_rate, kRealtimeSampleRate, 1, &error, &io, &quality, nullptr));
    if (error) return fail(fmt::format("Failed to set up the resampler: {}", error));
  }
  return Pcm24kEncoder(std::move(resampler), sample_rate, channels);
}

std::string Pcm24kEncoder::feed(std::span<const float> interleaved) {
  if (finished_) return {};
  mono_.clear();
  auto take_frame = [&](const float* frame) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < channels_; ++c) sum += frame[c];
    mono_.push_back(sum / static_cast<float>(channels_));
  };
  // Complete the frame that the previous piece left open.
  while (!partial_frame_.empty() && !interleaved.empty()) {
    partial_frame_.push_back(interleaved.front());
    interleaved = interleaved.subspan(1);
    if (partial_frame_.size() == channels_) {
      take_frame(partial_frame_.data());
      partial_frame_.clear();
    }
  }
  std::size_t whole = interleaved.size() / channels_ * channels_;
  for (std::size_t at = 0; at < whole; at += channels_) take_frame(interleaved.data() + at);
  partial_frame_.assign(interleaved.begin() + static_cast<std::ptrdiff_t>(whole),
                        interleaved.end());
  return resample(mono_.data(), mono_.size(), false);
}

std::string Pcm24kEncoder::finish() {
  if (finished_) return {};
  finished_ = true;
  partial_frame_.clear();
  return resample(nullptr, 0, true);
}

std::string Pcm24kEncoder::resample(const float* mono, std::size_t frames, bool draining) {
  std::string pcm;
  if (!resampler_) {
    append_pcm16(pcm, {mono, frames});
    return pcm;
  }
  if (frames == 0 && !draining) return pcm;
  // soxr takes null input as the end of the stream and then hands out what it holds.
  std::size_t room = frames * kRealtimeSampleRate / sample_rate_ + 1024;
  resampled_.resize(room);
  std::size_t consumed = 0;
  for (;;) {
    std::size_t used = 0, produced = 0;
    soxr_process(resampler_.get(), draining ? nullptr : mono + consumed, frames - consumed, &used,
                 resampled_.data(), room, &produced);
    consumed += used;
    append_pcm16(pcm, {resampled_.data(), produced});
    if (draining ? produced == 0 : consumed == frames && produced < room) break;
  }
  return pcm;
}

}  // namespace quillwave

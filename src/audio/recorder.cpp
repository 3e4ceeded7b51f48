#include "audio/recorder.hpp"

#include <algorithm>
#include <cmath>

#include "audio/device_choice.hpp"
#include "audio/levels.hpp"
#include "base/log.hpp"

namespace quillwave {

namespace {

nlohmann::json level_payload(float level) {
  if (std::isnan(level)) return nullptr;
  return level;
}

void append_within_cap(std::vector<float>& samples, std::span<const float> buffer) {
  if (samples.size() + buffer.size() > kMaxRecordedSamples) return;  // dropped whole
  std::size_t needed = samples.size() + buffer.size();
  // Grow by doubling, but never reserve past the cap.
  if (needed > samples.capacity())
    samples.reserve(std::min(std::max(samples.capacity() * 2, needed), kMaxRecordedSamples));
  samples.insert(samples.end(), buffer.begin(), buffer.end());
}

}  // namespace

void recording_input_callback(EventSink& events, Mutexed<AudioRecorder>& recorder,
                              std::span<const float> buffer) {
  (void)events.emit("audio-level", level_payload(buffer_rms(buffer)));
  try {
    auto held = recorder.lock();
    if (!held) return;
    append_within_cap((*held)->samples, buffer);
  } catch (...) {
    // A failed append has poisoned the lock on the way out; the buffer is dropped.
  }
}

void recording_error_callback(EventSink& events, const AudioError& error) {
  std::string text = audio_error_text(error);
  log_line("an error occurred on stream: " + text);
  (void)events.emit("audio-error", text);
}

std::string map_stream_build_error(const AudioError& error) {
  if (error.kind == AudioErrorKind::access_denied) return "microphone_permission_denied";
  std::string text = audio_error_text(error);
  for (const char* code : {"-50", "kAudioHardware", "1852797029"})
    if (text.find(code) != std::string::npos) return "microphone_permission_denied";
  return text;
}

std::string play_stream_error_text(const AudioError& error) {
  if (error.kind == AudioErrorKind::device_not_available)
    return "the device associated with the stream is no longer available";
  return "A backend-specific error has occurred: " + error.description;
}

Result<void> start_recording(AudioInput& input, const std::shared_ptr<EventSink>& events,
                             AppAudioState& state, const std::optional<std::string>& device_id) {
  auto device = select_input_device(input, device_id);
  if (!device) return fail(device.error());
  auto config = input.default_input_config(*device);
  if (!config) return fail(audio_error_text(config.error()));

  // A stream that does not end up in the record is released only after the lock is let go:
  // stopping it waits for its input callback, which may be waiting for that lock.
  InputStreamHandle built;
  Result<void> outcome = [&]() -> Result<void> {
    auto recorder = state.recorder->lock();
    if (!recorder) return fail("Failed to lock audio state");
    if ((*recorder)->is_recording) return {};
    (*recorder)->samples.clear();  // keeps its storage for this recording
    ++(*recorder)->recording_id;
    (*recorder)->sample_rate = config->sample_rate;
    (*recorder)->channels = config->channels;
    if (config->format != SampleFormat::f32) return fail("Unsupported sample format");

    auto stream = input.build_input_stream(
        *device, config->channels, config->sample_rate,
        [events, shared = state.recorder](std::span<const float> buffer) {
          recording_input_callback(*events, *shared, buffer);
        },
        [events](const AudioError& error) { recording_error_callback(*events, error); });
    if (!stream) return fail(map_stream_build_error(stream.error()));
    built = std::move(*stream);
    if (auto played = built->play(); !played) return fail(play_stream_error_text(played.error()));
    (*recorder)->stream = std::move(built);
    (*recorder)->is_recording = true;
    return {};
  }();
  built.reset();
  return outcome;
}

Result<void> stop_recording(AppAudioState& state) {
  InputStreamHandle stream;
  {
    auto recorder = state.recorder->lock();
    if (!recorder) return fail("Failed to lock audio state");
    stream = std::exchange((*recorder)->stream, nullptr);
    (*recorder)->is_recording = false;
  }
  stream.reset();  // stops the device; buffers it still delivers are appended
  return {};
}

}  // namespace quillwave

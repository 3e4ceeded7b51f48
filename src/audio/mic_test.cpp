#include "audio/mic_test.hpp"

#include <utility>

#include "audio/device_choice.hpp"
#include "audio/levels.hpp"
#include "audio/recorder.hpp"
#include "base/log.hpp"

namespace quillwave {

void mic_test_input_callback(EventSink& events, std::span<const float> buffer) {
  (void)events.emit("mic-test-level", mic_test_level(buffer_rms(buffer)));
}

void mic_test_error_callback(const AudioError& error) {
  log_line("Mic test error: " + audio_error_text(error));
}

Result<void> start_mic_test(AudioInput& input, const std::shared_ptr<EventSink>& events,
                            MicTestState& state, const std::optional<std::string>& device_id) {
  auto device = select_input_device(input, device_id);
  if (!device) return fail(device.error());
  auto config = input.default_input_config(*device);
  if (!config) return fail(audio_error_text(config.error()));
  if (config->format != SampleFormat::f32) return fail("Unsupported sample format");

  auto stream = input.build_input_stream(
      *device, config->channels, config->sample_rate,
      [events](std::span<const float> buffer) { mic_test_input_callback(*events, buffer); },
      mic_test_error_callback);
  if (!stream) return fail(audio_error_text(stream.error()));
  InputStreamHandle fresh = std::move(*stream);
  if (auto played = fresh->play(); !played) return fail(play_stream_error_text(played.error()));

  // The earlier test keeps running until here; it is stopped once the lock is let go.
  InputStreamHandle previous;
  {
    auto held = state.stream->lock();
    if (!held) return fail("Failed to lock mic test state");
    previous = std::exchange(**held, std::move(fresh));
  }
  return {};
}

Result<void> stop_mic_test(MicTestState& state) {
  InputStreamHandle previous;
  {
    auto held = state.stream->lock();
    if (!held) return fail("Failed to lock mic test state");
    previous = std::exchange(**held, nullptr);
  }
  return {};
}

}  // namespace quillwave

#pragma once
// The microphone test: a stream of its own whose buffers only become display levels.
#include <optional>
#include <span>
#include <string>

#include "audio/audio_state.hpp"
#include "base/event_sink.hpp"
#include "base/result.hpp"
#include "platform/audio_input.hpp"

namespace quillwave {

Result<void> start_mic_test(AudioInput& input, const std::shared_ptr<EventSink>& events,
                            MicTestState& state, const std::optional<std::string>& device_id);
Result<void> stop_mic_test(MicTestState& state);

void mic_test_input_callback(EventSink& events, std::span<const float> buffer);
void mic_test_error_callback(const AudioError& error);

}  // namespace quillwave

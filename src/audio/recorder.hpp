#pragma once
// The recorder: start and stop of the recording stream and its callbacks, which fill the
// shared sample buffer and report a level for every buffer. Start and stop are called on the
// main thread, never on the input thread: stopping waits for a callback in progress. The
// callbacks run on the audio layer's input thread; the data callback appends under the record's
// lock.
#include <optional>
#include <span>
#include <string>

#include "audio/audio_state.hpp"
#include "base/event_sink.hpp"
#include "base/result.hpp"
#include "platform/audio_input.hpp"

namespace quillwave {

Result<void> start_recording(AudioInput& input, const std::shared_ptr<EventSink>& events,
                             AppAudioState& state, const std::optional<std::string>& device_id);
Result<void> stop_recording(AppAudioState& state);

// Emits `audio-level` for the buffer, then appends it unless that would pass the cap.
void recording_input_callback(EventSink& events, Mutexed<AudioRecorder>& recorder,
                              std::span<const float> buffer);
void recording_error_callback(EventSink& events, const AudioError& error);

// "microphone_permission_denied" for a refusal of access and for texts that carry one of the
// system's permission codes; the layer's text otherwise.
std::string map_stream_build_error(const AudioError& error);
std::string play_stream_error_text(const AudioError& error);

}  // namespace quillwave

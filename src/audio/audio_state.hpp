#pragma once
// The recorder's record and the microphone test's stream, shared by the commands, the
// transcription task and the audio layer's callback thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/mutexed.hpp"

namespace quillwave {

class InputStream;

// Releasing the last handle stops the device and frees the stream.
using InputStreamHandle = std::shared_ptr<InputStream>;

inline constexpr std::size_t kMaxRecordedSamples = 58'000'000;

struct AudioRecorder {
  std::vector<float> samples;  // interleaved, as the device delivers them
  InputStreamHandle stream;    // set exactly while is_recording
  std::uint32_t sample_rate = 44100;
  std::uint16_t channels = 1;
  bool is_recording = false;
  // Counts the recordings: each start that empties the buffer begins a new one.
  std::uint64_t recording_id = 0;
};

struct AppAudioState {
  std::shared_ptr<Mutexed<AudioRecorder>> recorder = std::make_shared<Mutexed<AudioRecorder>>();
};

struct MicTestState {
  std::shared_ptr<Mutexed<InputStreamHandle>> stream =
      std::make_shared<Mutexed<InputStreamHandle>>();
};

}  // namespace quillwave

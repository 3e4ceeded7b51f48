#pragma once
// The audio input layer: input devices, their names and default configurations, and 32-bit
// float input streams that hand buffers to a callback and report device loss.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillwave {

enum class AudioErrorKind {
  device_not_available,         // the device vanished (unplugged, unloaded)
  stream_type_not_supported,    // reading the default configuration
  stream_config_not_supported,  // building a stream
  access_denied,                // the system refused access to the microphone
  backend_specific,
};

struct AudioError {
  AudioErrorKind kind = AudioErrorKind::backend_specific;
  std::string description;  // the backend's own words, used by backend-specific texts
};

// The text of an error as it reaches the page. A refusal of access reads as a backend-specific
// error; callers that care tell it apart by its kind.
inline std::string audio_error_text(const AudioError& error) {
  switch (error.kind) {
    case AudioErrorKind::device_not_available:
      return "The requested device is no longer available. For example, it has been unplugged.";
    case AudioErrorKind::stream_type_not_supported:
      return "The requested stream type is not supported by the device.";
    case AudioErrorKind::stream_config_not_supported:
      return "The requested stream configuration is not supported by the device.";
    case AudioErrorKind::access_denied:
    case AudioErrorKind::backend_specific:
      break;
  }
  return "A backend-specific error has occurred: " + error.description;
}

template <class T>
using AudioResult = std::expected<T, AudioError>;

// A device as the backend names it internally; what it offers is asked of the layer.
struct InputDevice {
  std::string id;
  friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

enum class SampleFormat { f32, other };

struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 44100;
  SampleFormat format = SampleFormat::f32;
};

// Interleaved 32-bit float samples, all channels of one buffer.
using DataCallback = std::function<void(std::span<const float> buffer)>;
using ErrorCallback = std::function<void(const AudioError& error)>;

// A running input stream. Destroying it (releasing its last handle) stops the device and frees
// the stream; no callback runs after the destructor has returned. Destroy it on a thread that
// holds no lock the data callback takes: stopping waits for a callback in progress.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts the stream; nothing to do when it already runs.
  virtual AudioResult<void> play() = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  // The system's default input device, or none when there is none or the query fails.
  virtual std::optional<InputDevice> default_input_device() = 0;
  // Every device, in the system's order.
  virtual AudioResult<std::vector<InputDevice>> devices() = 0;
  virtual bool offers_input(const InputDevice& device) = 0;
  virtual AudioResult<std::string> device_name(const InputDevice& device) = 0;
  virtual AudioResult<InputConfig> default_input_config(const InputDevice& device) = 0;
  // A running 32-bit float stream with the given channel count and rate, at the layer's default
  // buffer size. The data callback runs on the layer's input thread once per buffer, with no
  // lock of the layer held, so a caller may hold a lock that the callback takes while it builds
  // and starts the stream. The error callback reports errors met later, among them the loss of
  // the device; it must not wait for locks.
  virtual AudioResult<std::shared_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                                       std::uint16_t channels,
                                                                       std::uint32_t sample_rate,
                                                                       DataCallback on_data,
                                                                       ErrorCallback on_error) = 0;
};

// The platform's process-wide backend, connected on first use.
AudioInput& system_audio_input();

}  // namespace quillwave

#pragma once
// The audio input layer over the PulseAudio client library (also served by PipeWire desktops).
// A device is a source that is not the monitor of a sink, named by its description; the
// default device is the server's default source.
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_input.hpp"

namespace quillwave {

class PulseConnection;

class PulseAudioInput : public AudioInput {
 public:
  // No server: the one the environment names (PULSE_SERVER) or the session's own.
  explicit PulseAudioInput(std::optional<std::string> server = std::nullopt);
  ~PulseAudioInput() override;

  std::optional<InputDevice> default_input_device() override;
  AudioResult<std::vector<InputDevice>> devices() override;
  bool offers_input(const InputDevice& device) override;
  AudioResult<std::string> device_name(const InputDevice& device) override;
  AudioResult<InputConfig> default_input_config(const InputDevice& device) override;
  AudioResult<std::shared_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                               std::uint16_t channels,
                                                               std::uint32_t sample_rate,
                                                               DataCallback on_data,
                                                               ErrorCallback on_error) override;

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace quillwave

#include "audio/device_choice.hpp"

namespace quillwave {

Result<InputDevice> select_input_device(AudioInput& input,
                                        const std::optional<std::string>& device_id) {
  if (device_id) {
    auto devices = input.devices();
    if (!devices) return fail(audio_error_text(devices.error()));
    for (const InputDevice& device : *devices) {
      if (!input.offers_input(device)) continue;
      auto name = input.device_name(device);
      if (name && *name == *device_id) return device;
    }
  }
  if (auto device = input.default_input_device()) return *device;
  return fail("No input device available");
}

}  // namespace quillwave

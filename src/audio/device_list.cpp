#include "audio/device_list.hpp"

namespace quillwave {

Result<nlohmann::json> get_audio_devices(AudioInput& input) {
  auto devices = input.devices();
  if (!devices) return fail(audio_error_text(devices.error()));
  nlohmann::json entries = nlohmann::json::array();
  for (const InputDevice& device : *devices) {
    if (!input.offers_input(device)) continue;
    auto name = input.device_name(device);
    if (!name) continue;
    entries.push_back({{"id", *name}, {"name", *name}});
  }
  return entries;
}

}  // namespace quillwave

#pragma once
// The input devices by name, for the page.
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/audio_input.hpp"

namespace quillwave {

// [{"id": name, "name": name}, ...] in the system's order, devices of one name each listed.
Result<nlohmann::json> get_audio_devices(AudioInput& input);

}  // namespace quillwave

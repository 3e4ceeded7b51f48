#pragma once
// Which input device a recording or a microphone test opens.
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/audio_input.hpp"

namespace quillwave {

// The first input device named exactly device_id, else the default input device.
Result<InputDevice> select_input_device(AudioInput& input,
                                        const std::optional<std::string>& device_id);

}  // namespace quillwave

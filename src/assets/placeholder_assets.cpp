// Placeholder until the page build is embedded: no files, no icon.
#include "shell/assets.hpp"

namespace quillwave {

std::span<const EmbeddedAsset> page_assets() {
  return {};
}
std::span<const std::uint8_t> default_window_icon_rgba() {
  return {};
}

}  // namespace quillwave

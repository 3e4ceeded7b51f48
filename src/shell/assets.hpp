#pragma once
// The page's files, compressed into the executable at build time and served by path.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillwave {

struct EmbeddedAsset {
  std::string_view path;  // from the page root, beginning with "/"
  std::string_view content_type;
  std::span<const std::uint8_t> brotli;  // the file as one Brotli stream
};

struct ServedAsset {
  std::string content_type;
  std::string bytes;
};

// The generated table of the page build.
std::span<const EmbeddedAsset> page_assets();

// The type of a page file by its extension, for table entries that carry none.
std::string_view content_type_for(std::string_view path);

// Answers a request path with the lookup fallbacks; empty when not even index.html exists.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table,
                                       std::string_view request_path);

}  // namespace quillwave

namespace quillwave {

// icons/32x32.png decoded at build time: 32 x 32 pixels of 8-bit RGBA, 4,096 bytes.
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace quillwave

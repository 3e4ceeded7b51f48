#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quillwave {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as written.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const EmbeddedAsset& asset) { return asset.path == path; });
  return found == table.end() ? nullptr : &*found;
}

std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  BrotliDecoderResult result;
  do {
    std::uint8_t buffer[64 * 1024];
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), next_out - buffer);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".png", "image/png"},         {".svg", "image/svg+xml"},
      {".mp3", "audio/mpeg"},   {".json", "application/json"}, {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".wasm", "application/wasm"},
  };
  for (auto [extension, type] : kTypes)
    if (ends_with(path, extension)) return type;
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table,
                                       std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const EmbeddedAsset* asset = find(table, "/" + path);
  if (!asset) asset = find(table, "/" + path + ".html");
  if (!asset) asset = find(table, "/" + path + "/index.html");
  if (!asset) asset = find(table, "/index.html");
  if (!asset) return std::nullopt;

  auto bytes = decompress(asset->brotli);
  if (!bytes) return std::nullopt;
  std::string_view type =
      asset->content_type.empty() ? content_type_for(asset->path) : asset->content_type;
  return ServedAsset{std::string(type), std::move(*bytes)};
}

}  // namespace quillwave

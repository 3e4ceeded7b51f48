#pragma once
// A page-file table built in the test: each file compressed with Brotli as the build step does.
#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace quillwave::testing {

class TestAssets {
 public:
  struct File {
    std::string path;
    std::string content_type;
    std::string content;
  };
  explicit TestAssets(const std::vector<File>& files) {
    for (const File& file : files) {
      auto& stored = files_.emplace_back(file);
      auto& compressed = streams_.emplace_back(BrotliEncoderMaxCompressedSize(file.content.size()));
      std::size_t size = compressed.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, file.content.size(),
                            reinterpret_cast<const std::uint8_t*>(file.content.data()), &size,
                            compressed.data());
      compressed.resize(size);
      table_.push_back({stored.path, stored.content_type, compressed});
    }
  }
  std::span<const EmbeddedAsset> table() const { return table_; }

 private:
  std::deque<File> files_;
  std::deque<std::vector<std::uint8_t>> streams_;
  std::vector<EmbeddedAsset> table_;
};

}  // namespace quillwave::testing

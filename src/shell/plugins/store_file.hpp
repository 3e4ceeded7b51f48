#pragma once
// Where a store lives on disk and how its file is read back.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"
#include "platform/atomic_file.hpp"

namespace quillwave {

// The page's path made canonical ("./a.json" and "a.json" are one store); refused when it is
// empty, absolute, names no file or would leave the data folder.
Result<std::filesystem::path> normalize_store_path(std::string_view path);

struct LoadedStore {
  nlohmann::json values;
  // Why the file must not be saved over yet: it is malformed and could not be kept aside.
  std::string keep_aside_error;
};

// The object stored in file, or an empty object when it is missing or not a file. A file that
// cannot be read (a symbolic link that leads out of the data folder included), holds no JSON
// object or nests deeper than the JSON depth limit is renamed to "<file>.corrupt"
// (".corrupt.2", ... when taken) so that the next save cannot destroy it.
LoadedStore load_store_file(const FolderFile& file);

// Renames a malformed file aside as load_store_file does; fine when it is gone already.
Result<void> keep_malformed_file_aside(const FolderFile& file);

// The text a store file holds.
std::string store_file_text(const nlohmann::json& values);

}  // namespace quillwave

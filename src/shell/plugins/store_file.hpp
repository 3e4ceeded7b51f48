#pragma once
// Where a store lives on disk and how its file is read back.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/result.hpp"

namespace quillwave {

// The page's path made canonical ("./a.json" and "a.json" are one store); refused when it is
// empty, absolute, names no file or would leave the data folder.
Result<std::filesystem::path> normalize_store_path(std::string_view path);

// The object stored in file, or an empty object when it is missing or not a file. A file that
// cannot be read or holds no JSON object is renamed to "<file>.corrupt" so that the next save
// cannot destroy it.
nlohmann::json load_store_file(const std::filesystem::path& file);

// The text a store file holds.
std::string store_file_text(const nlohmann::json& values);

}  // namespace quillwave

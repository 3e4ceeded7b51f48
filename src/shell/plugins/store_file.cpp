#include "shell/plugins/store_file.hpp"

#include <fmt/format.h>

#include "base/json_depth.hpp"

namespace quillwave {

Result<std::filesystem::path> normalize_store_path(std::string_view path) {
  if (path.empty()) return fail("Store path must not be empty");
  if (path.find('\0') != std::string_view::npos)
    return fail("Store path must not contain a NUL character");
  std::filesystem::path given(path);
  if (given.has_root_path())
    return fail(fmt::format("Store path {} must be relative to the data folder", path));
  std::filesystem::path normal = given.lexically_normal();
  if (!normal.empty() && *normal.begin() == "..")
    return fail(fmt::format("Store path {} leaves the data folder", path));
  if (!normal.has_filename() || normal == ".")
    return fail(fmt::format("Store path {} names no file", path));
  return normal;
}

LoadedStore load_store_file(const FolderFile& file) {
  auto text = read_folder_file(file);
  // Missing: a new store. Not a file (say a folder): start empty and let saving report it.
  if (text && !*text) return {nlohmann::json::object(), {}};
  if (text) {
    auto values = parse_json_within_depth(**text);
    if (values.is_object()) return {std::move(values), {}};
  }
  auto aside = keep_malformed_file_aside(file);
  return {nlohmann::json::object(), aside ? std::string() : aside.error()};
}

Result<void> keep_malformed_file_aside(const FolderFile& file) {
  if (auto aside = rename_aside(file, ".corrupt"); !aside) return fail(aside.error());
  return {};
}

std::string store_file_text(const nlohmann::json& values) {
  return values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quillwave

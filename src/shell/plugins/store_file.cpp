#include "shell/plugins/store_file.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/json_depth.hpp"
#include "platform/atomic_file.hpp"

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

LoadedStore load_store_file(const std::filesystem::path& file) {
  std::error_code error;
  auto status = std::filesystem::status(file, error);
  // Missing: a new store. Not a file (say a folder): start empty and let saving report it.
  if (!std::filesystem::is_regular_file(status)) return {nlohmann::json::object(), {}};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  bool read = in && !in.bad();
  in.close();
  if (read) {
    auto values = parse_json_within_depth(text.str());
    if (values.is_object()) return {std::move(values), {}};
  }
  auto aside = keep_malformed_file_aside(file);
  return {nlohmann::json::object(), aside ? std::string() : aside.error()};
}

Result<void> keep_malformed_file_aside(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return {};
  if (auto aside = rename_aside(file, ".corrupt"); !aside) return fail(aside.error());
  return {};
}

std::string store_file_text(const nlohmann::json& values) {
  return values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quillwave

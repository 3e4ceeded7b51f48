#include "shell/plugins/store_file.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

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

nlohmann::json load_store_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nlohmann::json::object();  // missing (or unreadable): start empty
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return nlohmann::json::object();
  in.close();
  auto values = nlohmann::json::parse(text.str(), nullptr, false);
  if (values.is_object()) return values;
  std::filesystem::path aside = file;
  aside += ".corrupt";
  std::error_code ignored;
  std::filesystem::rename(file, aside, ignored);
  return nlohmann::json::object();
}

std::string store_file_text(const nlohmann::json& values) {
  return values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quillwave

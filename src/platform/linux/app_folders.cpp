#include "platform/app_folders.hpp"

#include <cstdlib>

namespace quillwave {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the default under HOME.
std::filesystem::path xdg_folder(const char* variable, const char* default_under_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / default_under_home;
}

}  // namespace

std::filesystem::path app_data_folder(std::string_view identifier) {
  return xdg_folder("XDG_DATA_HOME", ".local/share") / identifier;
}

std::filesystem::path app_cache_folder(std::string_view identifier) {
  return xdg_folder("XDG_CACHE_HOME", ".cache") / identifier;
}

}  // namespace quillwave

// $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>).
#include <cstdlib>

#include "platform/app_folders.hpp"

namespace quillwave {

Result<std::filesystem::path> application_data_folder(std::string_view identifier) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && std::filesystem::path(data).is_absolute())
    return std::filesystem::path(data) / identifier;
  const char* home = std::getenv("HOME");
  if (home && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".local" / "share" / identifier;
  return fail("neither XDG_DATA_HOME nor HOME names a folder");
}

}  // namespace quillwave

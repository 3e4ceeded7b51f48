#pragma once
// Where the application keeps its files for the user.
#include <filesystem>
#include <string_view>

namespace quillwave {

// The application's data folder: $XDG_DATA_HOME (default ~/.local/share) / identifier.
std::filesystem::path app_data_folder(std::string_view identifier);
// The application's cache folder: $XDG_CACHE_HOME (default ~/.cache) / identifier.
std::filesystem::path app_cache_folder(std::string_view identifier);

}  // namespace quillwave

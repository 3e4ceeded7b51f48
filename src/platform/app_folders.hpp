#pragma once
// Where the application keeps its files.
#include <filesystem>
#include <string_view>

#include "shell/result.hpp"

namespace quillwave {

// The per-user data folder of the application with this identifier (not created here).
Result<std::filesystem::path> application_data_folder(std::string_view identifier);

}  // namespace quillwave

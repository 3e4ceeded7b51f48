#pragma once
// Replacing a file so that a crash or a failed write never leaves it half-written: readers see
// either the old content or the new one.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace quillwave {

// Writes content to "<path>.tmp" beside path, flushes it to disk and renames it over path.
// The folder must exist. On failure path is left as it was and the temporary file is removed.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Renames path to "<path><suffix>", or to "<path><suffix>.2", ".3"... when that name is taken,
// never replacing a file; answers the name it took.
Result<std::filesystem::path> rename_aside(const std::filesystem::path& path,
                                           std::string_view suffix);

}  // namespace quillwave

#pragma once
// Files inside a folder, reached without following a symbolic link out of it, and replaced so
// that a crash or a failed write never leaves one half-written: readers see either the old
// content or the new one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillwave {

// A file of a folder. Symbolic links that stay inside the folder are followed; one that leads
// out of it fails the operation.
struct FolderFile {
  std::filesystem::path folder;    // must exist
  std::filesystem::path relative;  // lexically normal, inside the folder
};

// The file's content; nothing when it does not exist or is no regular file.
Result<std::optional<std::string>> read_folder_file(const FolderFile& file);

// Writes content to a temporary file of a fresh name beside the file, created exclusively,
// flushes it to disk and renames it over the file (a link there is replaced, not followed).
// Missing folders on the way are made. On failure the file is left as it was and the
// temporary file is removed.
Result<void> write_file_atomically(const FolderFile& file, std::string_view content);
// The same for a file of the folder that path names.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Renames the file to "<file><suffix>", or to "<file><suffix>.2", ".3"... when that name is
// taken, never replacing a file; answers the name it took. Fine when the file is gone already:
// answers nothing then.
Result<std::optional<std::filesystem::path>> rename_aside(const FolderFile& file,
                                                          std::string_view suffix);

}  // namespace quillwave

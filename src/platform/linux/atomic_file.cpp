#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillwave {

namespace {

std::string system_error_text() {
  return std::strerror(errno);
}

Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text());
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return fail(system_error_text());
  return {};
}

// Makes the rename itself durable; a failure here no longer endangers the content.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return fail(fmt::format("cannot create {}: {}", temporary.string(), system_error_text()));
  auto written = write_all(fd, content);
  if (::close(fd) != 0 && written) written = fail(system_error_text());
  if (!written) {
    ::unlink(temporary.c_str());
    return fail(fmt::format("cannot write {}: {}", temporary.string(), written.error()));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string reason = system_error_text();
    ::unlink(temporary.c_str());
    return fail(fmt::format("cannot replace {}: {}", path.string(), reason));
  }
  sync_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  return {};
}

Result<std::filesystem::path> rename_aside(const std::filesystem::path& path,
                                           std::string_view suffix) {
  constexpr int kNames = 1000;
  for (int number = 1; number <= kNames; ++number) {
    std::filesystem::path aside = path;
    aside += suffix;
    if (number > 1) aside += fmt::format(".{}", number);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
      return aside;
    }
    if (errno != EEXIST)
      return fail(fmt::format("cannot rename {} to {}: {}", path.string(), aside.string(),
                              system_error_text()));
  }
  return fail(fmt::format("cannot rename {}: {} names are taken", path.string(), kNames));
}

}  // namespace quillwave

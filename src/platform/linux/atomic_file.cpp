#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace quillwave {

namespace {

std::string system_error_text() {
  return std::strerror(errno);
}

// A file descriptor closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens path below the folder that `folder` is open on; a link that leads out of it fails
// with EXDEV.
Descriptor open_beneath(int folder, const std::filesystem::path& path, std::uint64_t flags) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  for (;;) {
    long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return Descriptor(static_cast<int>(fd));
  }
}

std::string reason_of(int error) {
  if (error == EXDEV) return "a symbolic link there leads out of the folder";
  return std::strerror(error);
}

// The folder that holds the file, opened below the file's folder; with `make`, the folders
// missing on the way are made.
Result<Descriptor> open_parent(const FolderFile& file, bool make) {
  Descriptor root(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root)
    return fail(fmt::format("cannot open {}: {}", file.folder.string(), system_error_text()));
  Descriptor at(::dup(root.get()));
  std::filesystem::path walked;
  for (const auto& part : file.relative.parent_path()) {
    walked /= part;
    if (make && ::mkdirat(at.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
      return fail(fmt::format("cannot create {}: {}", (file.folder / walked).string(),
                              system_error_text()));
    // From the file's folder each time: a link on the way may point anywhere inside it.
    Descriptor next = open_beneath(root.get(), walked, O_RDONLY | O_DIRECTORY);
    if (!next)
      return fail(
          fmt::format("cannot open {}: {}", (file.folder / walked).string(), reason_of(errno)));
    at = std::move(next);
  }
  return at;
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

// A name beside the file that nothing else uses, created exclusively: a link or file planted
// under any name is never written through or waited on.
Result<std::pair<std::string, Descriptor>> create_temporary(int folder, const std::string& name) {
  static thread_local std::mt19937_64 numbers{std::random_device{}()};
  constexpr int kTries = 100;
  for (int tries = 0; tries < kTries; ++tries) {
    // Short enough beside the longest file name.
    std::string temporary = fmt::format("{}.{:016x}.tmp", name.substr(0, 200), numbers());
    Descriptor fd(::openat(folder, temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) return std::pair{std::move(temporary), std::move(fd)};
    if (errno != EEXIST) return fail(system_error_text());
  }
  return fail(fmt::format("no free name for a temporary file after {} tries", kTries));
}

}  // namespace

Result<std::optional<std::string>> read_folder_file(const FolderFile& file) {
  Descriptor root(::open(file.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(fmt::format("cannot open {}: {}", file.folder.string(), system_error_text()));
  }
  // Not blocking: a FIFO planted in place of the file must not hold the reader.
  Descriptor fd = open_beneath(root.get(), file.relative, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(fmt::format("cannot open {}: {}", file.relative.string(), reason_of(errno)));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(system_error_text());
  if (!S_ISREG(status.st_mode)) return std::optional<std::string>();
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return fail(fmt::format("cannot read {}: {}", file.relative.string(), system_error_text()));
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

Result<void> write_file_atomically(const FolderFile& file, std::string_view content) {
  auto parent = open_parent(file, true);
  if (!parent) return fail(parent.error());
  Descriptor& folder = *parent;
  const std::string name = file.relative.filename().string();
  const std::string shown = (file.folder / file.relative).string();
  auto created = create_temporary(folder.get(), name);
  if (!created)
    return fail(
        fmt::format("cannot create a temporary file beside {}: {}", shown, created.error()));
  auto& [temporary, fd] = *created;
  auto written = write_all(fd.get(), content);
  if (::close(fd.release()) != 0 && written) written = fail(system_error_text());
  if (!written) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return fail(fmt::format("cannot write {}: {}", temporary, written.error()));
  }
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    std::string reason = system_error_text();
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return fail(fmt::format("cannot replace {}: {}", shown, reason));
  }
  ::fsync(folder.get());  // makes the rename durable; a failure no longer endangers the content
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return write_file_atomically(
      FolderFile{path.has_parent_path() ? path.parent_path() : ".", path.filename()}, content);
}

Result<std::optional<std::filesystem::path>> rename_aside(const FolderFile& file,
                                                          std::string_view suffix) {
  const std::string shown = (file.folder / file.relative).string();
  auto parent = open_parent(file, false);
  if (!parent) return fail(fmt::format("cannot rename {}: {}", shown, parent.error()));
  Descriptor& folder = *parent;
  const std::string name = file.relative.filename().string();
  constexpr int kNames = 1000;
  for (int number = 1; number <= kNames; ++number) {
    std::string aside = name + std::string(suffix);
    if (number > 1) aside += fmt::format(".{}", number);
    if (::renameat2(folder.get(), name.c_str(), folder.get(), aside.c_str(), RENAME_NOREPLACE) ==
        0) {
      ::fsync(folder.get());
      return std::optional(file.relative.parent_path() / aside);
    }
    if (errno == ENOENT) return std::optional<std::filesystem::path>();
    if (errno != EEXIST)
      return fail(fmt::format("cannot rename {} to {}: {}", shown, aside, system_error_text()));
  }
  return fail(fmt::format("cannot rename {}: {} names are taken", shown, kNames));
}

}  // namespace quillwave

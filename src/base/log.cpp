#include "base/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quillwave {

void log_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::string_view left = text;
  while (!left.empty()) {
    ssize_t written = ::write(STDERR_FILENO, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to report a failing standard error
    left.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace quillwave

#pragma once
// Hands addresses and folders to the desktop's own handlers (browser, mail client, file manager).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace quillwave {

class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // Opens url with the default handler for its scheme, or with the named installed application
  // (desktop id or executable name) when given.
  // The url reaches the handler as one argument; it never passes through a shell.
  virtual Result<void> open_url(const std::string& url, const std::optional<std::string>& with) = 0;
  // Shows an existing folder in the file manager.
  virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
};

// The platform's backend.
std::shared_ptr<SystemOpener> make_system_opener();

}  // namespace quillwave

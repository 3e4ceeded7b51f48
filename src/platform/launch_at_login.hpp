#pragma once
// Starting the application when the user logs in, as a per-user launch agent.
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace quillwave {

struct LaunchEntry {
  std::string name;                  // shown by the desktop's start-up settings
  std::string identifier;            // names the entry, e.g. "com.quillwave.app"
  std::filesystem::path executable;  // started without extra arguments
};

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// The platform's backend.
std::unique_ptr<LaunchAtLogin> make_launch_at_login(LaunchEntry entry);

// The absolute path of the running executable.
Result<std::filesystem::path> running_executable();

}  // namespace quillwave

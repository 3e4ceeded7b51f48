#include "platform/linux/xdg_autostart.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.hpp"

namespace quillwave {

namespace {

// Escapes of a desktop entry string value.
std::string escape_string_value(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

class XdgAutostart : public LaunchAtLogin {
 public:
  explicit XdgAutostart(LaunchEntry entry) : entry_(std::move(entry)) {}

  Result<void> enable() override {
    auto file = entry_file();
    if (!file) return fail(fmt::format("Failed to enable launch at login: {}", file.error()));
    std::error_code error;
    std::filesystem::create_directories(file->parent_path(), error);
    if (error)
      return fail(fmt::format("Failed to enable launch at login: cannot create {}: {}",
                              file->parent_path().string(), error.message()));
    if (auto written = write_file_atomically(*file, autostart_entry_text(entry_)); !written)
      return fail(fmt::format("Failed to enable launch at login: {}", written.error()));
    return {};
  }

  Result<void> disable() override {
    auto file = entry_file();
    if (!file) return fail(fmt::format("Failed to disable launch at login: {}", file.error()));
    std::error_code error;
    std::filesystem::remove(*file, error);  // an absent entry is already disabled
    if (error)
      return fail(fmt::format("Failed to disable launch at login: cannot remove {}: {}",
                              file->string(), error.message()));
    return {};
  }

  Result<bool> is_enabled() override {
    auto file = entry_file();
    if (!file) return fail(fmt::format("Failed to check launch at login: {}", file.error()));
    std::error_code error;
    return std::filesystem::is_regular_file(*file, error);
  }

 private:
  Result<std::filesystem::path> entry_file() const {
    auto folder = xdg_autostart_folder();
    if (!folder) return fail(folder.error());
    return *folder / (entry_.identifier + ".desktop");
  }

  LaunchEntry entry_;
};

}  // namespace

Result<std::filesystem::path> xdg_autostart_folder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && std::filesystem::path(config).is_absolute())
    return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".config" / "autostart";
  return fail("neither XDG_CONFIG_HOME nor HOME names a folder");
}

std::string desktop_exec_value(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return escape_string_value(quoted);
}

std::string autostart_entry_text(const LaunchEntry& entry) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_string_value(entry.name), desktop_exec_value(entry.executable));
}

std::unique_ptr<LaunchAtLogin> make_launch_at_login(LaunchEntry entry) {
  return std::make_unique<XdgAutostart>(std::move(entry));
}

Result<std::filesystem::path> running_executable() {
  constexpr const char* kLink = "/proc/self/exe";
  std::error_code error;
  auto path = std::filesystem::read_symlink(kLink, error);
  if (error) return fail(fmt::format("cannot find the running executable: {}", error.message()));
  // Once the file has been replaced (an upgrade renames the new one over it), the kernel adds
  // " (deleted)" to the link; what starts at the next login is the file at the path now.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = path.string();
  if (text.ends_with(kDeleted) && !std::filesystem::equivalent(path, kLink, error))
    path = text.substr(0, text.size() - kDeleted.size());
  return path;
}

}  // namespace quillwave

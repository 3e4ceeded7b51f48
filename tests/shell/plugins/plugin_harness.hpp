#pragma once
// Calls a plugin the way the shell does, and gives each test a folder of its own.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/command_call.hpp"  // fake_app.hpp needs it first
#include "shell/plugin.hpp"
#include "support/fake_app.hpp"

namespace quillwave::testing {

inline Result<nlohmann::json> invoke(Plugin& plugin, std::string_view command,
                                     const nlohmann::json& args = nlohmann::json::object()) {
  FakeApp app;
  PluginCall call{command, args, "main", app};
  return plugin.call(call);
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qw-plugins-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace quillwave::testing

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <iterator>

#include "platform/app_folders.hpp"
#include "platform/launch_at_login.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "plugin_harness.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::invoke;

// Each test runs in a process of its own, so the environment is the test's to change.
struct Autostart : ::testing::Test {
  void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
  testing::TempFolder config;
  std::filesystem::path entry = config.path() / "autostart" / "com.quillwave.app.desktop";
};

TEST_F(Autostart, EnableWritesAnEntryThatDisableRemoves) {
  auto plugin = make_autostart_plugin({"Quillwave", "0.1.0", "com.quillwave.app"});
  EXPECT_EQ(invoke(*plugin, "is_enabled"), json(false));
  EXPECT_EQ(invoke(*plugin, "disable"), json(nullptr));  // nothing to remove is fine

  for (int twice = 0; twice < 2; ++twice) {
    auto enabled = invoke(*plugin, "enable");
    ASSERT_TRUE(enabled) << enabled.error();
  }
  EXPECT_EQ(invoke(*plugin, "is_enabled"), json(true));
  std::string text = testing::read_file(entry);
  auto executable = running_executable();
  ASSERT_TRUE(executable);
  EXPECT_NE(text.find("\nExec=\"" + executable->string() + "\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nName=Quillwave\n"), std::string::npos) << text;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1)
      << "a temporary file left beside the entry";

  ASSERT_TRUE(invoke(*plugin, "disable"));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(invoke(*plugin, "is_enabled"), json(false));
}

// The running program's file replaced as an upgrade does it, a new file renamed over it: the
// entry names the path, not the kernel's "(deleted)" form of the old file.
TEST_F(Autostart, EntryOfAReplacedExecutableNamesItsPath) {
  testing::TempFolder programs;
  const auto copy = programs.path() / "quillwave";
  std::filesystem::copy_file("/proc/self/exe", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // the copy, waiting until its file has been replaced
    dup2(to_child[0], STDIN_FILENO);
    close(to_child[1]);
    setenv("QW_ENABLE_AFTER_INPUT", "1", 1);
    execl(copy.c_str(), copy.c_str(), "--gtest_filter=AutostartOfCopy.EnablesOnInput", nullptr);
    _exit(127);
  }
  close(to_child[0]);
  const std::string child_exe = "/proc/" + std::to_string(child) + "/exe";
  std::error_code not_yet;
  for (int tries = 0; std::filesystem::read_symlink(child_exe, not_yet) != copy; ++tries) {
    ASSERT_LT(tries, 20000) << "the copy did not start";
    usleep(1000);
  }
  std::filesystem::copy_file(copy, programs.path() / "quillwave.new");
  std::filesystem::rename(programs.path() / "quillwave.new", copy);
  ASSERT_EQ(write(to_child[1], "\n", 1), 1);
  close(to_child[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string text = testing::read_file(entry);
  EXPECT_NE(text.find("\nExec=\"" + copy.string() + "\"\n"), std::string::npos) << text;
}

// Run by the test above, as a copy of this program.
TEST(AutostartOfCopy, EnablesOnInput) {
  if (!std::getenv("QW_ENABLE_AFTER_INPUT")) GTEST_SKIP() << "run by EntryOfAReplacedExecutable";
  std::string line;
  std::getline(std::cin, line);
  auto plugin = make_autostart_plugin({"Quillwave", "0.1.0", "com.quillwave.app"});
  ASSERT_TRUE(invoke(*plugin, "enable"));
}

TEST_F(Autostart, EnableFailsClearlyWhenTheFolderCannotBeMade) {
  testing::write_file(config.path() / "autostart", "a file where the folder should be");
  auto plugin = make_autostart_plugin({"Quillwave", "0.1.0", "com.quillwave.app"});
  auto enabled = invoke(*plugin, "enable");
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().rfind("Failed to enable launch at login: ", 0), 0u) << enabled.error();
}

TEST(AutostartFolder, FollowsXdgConfigHomeThenHome) {
  setenv("HOME", "/home/ada", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
  EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path("/tmp/config/autostart"));
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path("/home/ada/.config/autostart"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path("/home/ada/.config/autostart"));
  unsetenv("HOME");
  EXPECT_FALSE(xdg_autostart_folder());
}

TEST(DataFolder, FollowsXdgDataHomeThenHome) {
  setenv("HOME", "/home/ada", 1);
  setenv("XDG_DATA_HOME", "/tmp/data", 1);
  EXPECT_EQ(app_data_folder("com.quillwave.app"),
            std::filesystem::path("/tmp/data/com.quillwave.app"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(app_data_folder("com.quillwave.app"),
            std::filesystem::path("/home/ada/.local/share/com.quillwave.app"));
}

TEST(DesktopExec, QuotesTheProgramAsOneArgument) {
  for (auto [program, exec] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"/usr/bin/quillwave", R"("/usr/bin/quillwave")"},
           {"/opt/Quill Wave/quillwave", R"("/opt/Quill Wave/quillwave")"},
           {R"(/opt/a"b/$HOME/`x`)", R"("/opt/a\\"b/\\$HOME/\\`x\\`")"},
           {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
           {"/opt/100%/q", R"("/opt/100%%/q")"},
       })
    EXPECT_EQ(desktop_exec_value(program), exec) << program;
}

}  // namespace
}  // namespace quillwave

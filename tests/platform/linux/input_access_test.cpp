// Opening the desktop's accessibility settings: with no settings program on the PATH the
// command says so; with one, it is started on its accessibility pane.
#include "platform/input_access.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillwave {
namespace {

// Each test runs in a process of its own, with a PATH of one fresh folder.
struct AccessibilitySettings : ::testing::Test {
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qw-access-XXXXXX").string();
    bin = mkdtemp(pattern.data());
    opened = bin / "opened";
    setenv("PATH", bin.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(bin); }

  // A settings program that writes its arguments to a file beside it.
  void install(const std::string& name) {
    auto program = bin / name;
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"" << opened.string()
                           << ".tmp\"\n/bin/mv \"" << opened.string() << ".tmp\" \""
                           << opened.string() << "\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  std::string wait_for_opened() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ostringstream text;
    text << std::ifstream(opened).rdbuf();
    return text.str();
  }

  std::filesystem::path bin;
  std::filesystem::path opened;
};

TEST_F(AccessibilitySettings, FailsWhenNoSettingsProgramIsInstalled) {
  auto opened = open_accessibility_settings();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No settings program found for accessibility");
}

TEST_F(AccessibilitySettings, StartsTheInstalledProgramOnItsAccessibilityPane) {
  install("gnome-control-center");
  auto started = open_accessibility_settings();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(wait_for_opened(), "universal-access\n");
}

}  // namespace
}  // namespace quillwave

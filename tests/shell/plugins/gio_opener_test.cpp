// The desktop's handlers for real: a handler application installed into a private XDG data
// folder and made the default for https, mailto and folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/system_opener.hpp"
#include "plugin_harness.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::invoke;

// Each test runs in a process of its own and sets the XDG folders before GIO first reads them.
struct GioOpener : ::testing::Test {
  void SetUp() override {
    auto applications = home.path() / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::filesystem::create_directories(home.path() / "config");
    auto script = home.path() / "record-args";
    testing::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                    opened.string() + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    testing::write_file(applications / "qw-test-handler.desktop",
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" +
                            script.string() +
                            "\" %u\nMimeType=x-scheme-handler/https;x-scheme-handler/"
                            "mailto;inode/directory;\n");
    testing::write_file(home.path() / "config" / "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=qw-test-handler.desktop\n"
                        "x-scheme-handler/mailto=qw-test-handler.desktop\n"
                        "inode/directory=qw-test-handler.desktop\n");
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  }

  // The arguments the handler was started with, once it has run.
  std::string wait_for_opened(std::size_t lines) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = testing::read_file(opened);
      if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(lines)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  }

  testing::TempFolder home;
  std::filesystem::path opened = home.path() / "opened";
  std::unique_ptr<Plugin> plugin = make_opener_plugin();
};

TEST_F(GioOpener, HandsTheUrlToTheDefaultHandlerAsOneArgument) {
  std::string url = "https://example.com/a b;$(touch x)'\"";
  auto done = invoke(*plugin, "open_url", {{"url", url}});
  ASSERT_TRUE(done) << done.error();
  std::string text = wait_for_opened(1);
  EXPECT_EQ(text, url + "\n");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "x"));
}

TEST_F(GioOpener, OpensWithANamedInstalledApplicationOnly) {
  auto done = invoke(*plugin, "open_url", {{"url", "mailto:a@b.c"}, {"with", "qw-test-handler"}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(wait_for_opened(1), "mailto:a@b.c\n");

  auto refused = invoke(*plugin, "open_url", {{"url", "https://x"}, {"with", "sh"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to open url https://x with sh: no such application");
}

TEST_F(GioOpener, RevealOpensTheContainingFolder) {
  auto item = home.path() / "item.txt";
  testing::write_file(item, "x");
  auto done = invoke(*plugin, "reveal_item_in_dir", {{"path", item.string()}});
  ASSERT_TRUE(done) << done.error();
  std::string text = wait_for_opened(1);
  EXPECT_NE(text.find(home.path().filename().string()), std::string::npos) << text;
  EXPECT_EQ(text.find("item.txt"), std::string::npos) << text;
}

// A desktop with no browser set up: every XDG folder is empty.
TEST(GioOpenerWithoutBrowser, FailsWithTheReason) {
  testing::TempFolder home;
  for (const char* variable :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
    setenv(variable, home.path().c_str(), 1);
  auto done = invoke(*make_opener_plugin(), "open_url", {{"url", "https://console.groq.com"}});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Failed to open url https://console.groq.com: "))
      << done.error();
}

}  // namespace
}  // namespace quillwave

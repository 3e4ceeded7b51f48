#include <gtest/gtest.h>

#include "platform/system_opener.hpp"
#include "plugin_harness.hpp"
#include "shell/plugins/opener_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::invoke;

struct RecordingOpener : SystemOpener {
  Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override {
    urls.push_back({url, with});
    if (!failure.empty()) return fail(failure);
    return {};
  }
  Result<void> open_folder(const std::filesystem::path& folder) override {
    folders.push_back(folder);
    return {};
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> urls;
  std::vector<std::filesystem::path> folders;
  std::string failure;
};

struct Opener : ::testing::Test {
  std::shared_ptr<RecordingOpener> system = std::make_shared<RecordingOpener>();
  std::unique_ptr<Plugin> plugin = make_opener_plugin(system);
};

TEST(OpenerScope, MatchesTheFourSchemesCaseSensitively) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  for (auto [url, allowed] : std::initializer_list<Case>{
           {"https://console.groq.com/keys", true},
           {"http://127.0.0.1:11434/a?b#c", true},
           {"mailto:someone@example.com", true},
           {"tel:+15551234", true},
           {"https://", true},  // "*" also stands for an empty rest
           {"file:///etc/passwd", false},
           {"javascript:alert(1)", false},
           {"HTTPS://example.com", false},
           {"Mailto:someone@example.com", false},
           {"ftp://example.com", false},
           {" https://example.com", false},
           {"https:/example.com", false},
           {"mailto", false},
           {"", false},
       })
    EXPECT_EQ(url_in_opener_scope(url), allowed) << url;
}

TEST_F(Opener, OpensAnAllowedUrlWithTheDefaultHandlerOrTheNamedProgram) {
  auto opened = invoke(*plugin, "open_url", {{"url", "https://example.com/x y"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, json(nullptr));
  ASSERT_TRUE(invoke(*plugin, "open_url", {{"url", "mailto:a@b.c"}, {"with", "thunderbird"}}));
  ASSERT_TRUE(invoke(*plugin, "open_url", {{"url", "tel:1"}, {"with", nullptr}}));
  ASSERT_EQ(system->urls.size(), 3u);
  EXPECT_EQ(system->urls[0].first, "https://example.com/x y");
  EXPECT_EQ(system->urls[0].second, std::nullopt);
  EXPECT_EQ(system->urls[1].second, "thunderbird");
  EXPECT_EQ(system->urls[2].second, std::nullopt);
}

TEST_F(Opener, RefusesUrlsOutsideTheScopeAndOpensNothing) {
  auto refused = invoke(*plugin, "open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not allowed to open url file:///etc/passwd");
  refused = invoke(*plugin, "open_url", {{"url", "javascript:x"}, {"with", "firefox"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not allowed to open url javascript:x with firefox");
  EXPECT_TRUE(system->urls.empty());
}

TEST_F(Opener, ReportsBadArgumentsAndHandlerFailures) {
  auto bad = invoke(*plugin, "open_url", {{"url", 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("invalid args `url` for command `open_url`: ", 0), 0u) << bad.error();
  bad = invoke(*plugin, "open_url", json(nullptr));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("missing required key url"), std::string::npos) << bad.error();
  bad = invoke(*plugin, "open_url", {{"url", "https://x"}, {"with", true}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("`with`"), std::string::npos) << bad.error();
  EXPECT_TRUE(system->urls.empty());

  system->failure = "no handler for https";
  auto failed = invoke(*plugin, "open_url", {{"url", "https://x"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no handler for https");
}

TEST_F(Opener, RevealsAnExistingItemByOpeningItsFolder) {
  testing::TempFolder temp;
  auto file = temp.path() / "settings.json";
  testing::write_file(file, "{}");
  ASSERT_TRUE(invoke(*plugin, "reveal_item_in_dir", {{"path", file.string()}}));
  ASSERT_TRUE(invoke(*plugin, "reveal_item_in_dir", {{"path", temp.path().string() + "/"}}));
  ASSERT_EQ(system->folders.size(), 2u);
  EXPECT_EQ(system->folders[0], temp.path());
  EXPECT_EQ(system->folders[1], temp.path().parent_path());

  auto missing = invoke(*plugin, "reveal_item_in_dir", {{"path", (temp.path() / "no").string()}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no such file or folder"), std::string::npos) << missing.error();
  EXPECT_FALSE(invoke(*plugin, "reveal_item_in_dir", {{"path", ""}}));
  EXPECT_FALSE(invoke(*plugin, "reveal_item_in_dir", {{"path", 1}}));
  EXPECT_EQ(system->folders.size(), 2u);
}

}  // namespace
}  // namespace quillwave

#include <gtest/gtest.h>

#include "plugin_harness.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::invoke;

const AppIdentity kIdentity{"Quillwave", "0.1.0", "com.quillwave.app"};

TEST(AppPlugin, AnswersTheApplicationsIdentity) {
  auto app = make_app_plugin(kIdentity);
  EXPECT_EQ(app->name(), "app");
  for (auto [command, expected] : std::initializer_list<std::pair<std::string_view, json>>{
           {"name", "Quillwave"},
           {"version", "0.1.0"},
           {"identifier", "com.quillwave.app"},
           {"shell_version", QW_PROJECT_VERSION},
           {"bundle_type", nullptr},
       }) {
    auto answer = invoke(*app, command);
    ASSERT_TRUE(answer) << command << ": " << answer.error();
    EXPECT_EQ(*answer, expected) << command;
  }
}

TEST(AppPlugin, ListenerCommandsAnswerNotImplemented) {
  auto app = make_app_plugin(kIdentity);
  for (std::string_view command : {"register_listener", "remove_listener"}) {
    auto answer = invoke(*app, command, {{"event", "back"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), not_implemented_text("app", command));
  }
}

TEST(OsPlugin, AnswersLinuxForPlatformOnly) {
  auto os = make_os_plugin();
  EXPECT_EQ(os->name(), "os");
  EXPECT_EQ(invoke(*os, "platform"), json("linux"));
  EXPECT_FALSE(invoke(*os, "arch"));
}

}  // namespace
}  // namespace quillwave

// The page view's compositing as the shell chose it, in the real web view.
#include "shell/gtk/page_view.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quillwave::gtk {
namespace {

TEST(PageViewCompositing, OffMeansNeverAndOnKeepsWebKitsDefault) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
    GTEST_SKIP() << "needs a display (run under scripts/test-env)";
  const auto folder =
      std::filesystem::temp_directory_path() / ("qw-page-view-" + std::to_string(getpid()));
  const PageView::Folders folders{folder / "data", folder / "cache"};

  auto policy = [](const PageView& page) {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(page.widget())));
  };
  WebKitSettings* fresh = webkit_settings_new();
  const WebKitHardwareAccelerationPolicy webkit_default =
      webkit_settings_get_hardware_acceleration_policy(fresh);
  g_object_unref(fresh);
  ASSERT_NE(webkit_default, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  {
    const PageView off({}, folders, {}, false);
    EXPECT_EQ(policy(off), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  {
    const PageView on({}, folders, {}, true);
    EXPECT_EQ(policy(on), webkit_default);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillwave::gtk

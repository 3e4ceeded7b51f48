// The settings' header strip moves the X window when the real pointer drags it; the title lets
// the pointer through to the strip, and the tab's content does not move the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "page_driver.hpp"

namespace quillwave::page_test {
namespace {

struct Press {
  const char* what;
  const char* element;
  bool moves;
};

const Press kPresses[] = {
    {"the strip itself", "document.querySelector('[data-testid=settings-header]')", true},
    {"the title", "document.querySelector('[data-testid=settings-header] h2')", true},
    {"the tab's content",
     "[...document.querySelectorAll('div')].find((e) => e.textContent.trim() === "
     "'Uses System Default Microphone')",
     false},
};

// Presses the left button at the element's middle, moves the pointer by (120, 60) in steps
// while holding it, releases it; returns how far the window went.
json drag(ViewDriver& page, const std::string& element) {
  json from = page.window_geometry();
  json at = page.screen_point(element);
  if (!at.is_object() || !from.is_object()) return nullptr;
  xdotool("mousemove " + at["x"].dump() + " " + at["y"].dump() + " mousedown 1");
  // The page asks the window to follow the pointer, which then holds the pointer until the
  // release; a press that moves nothing never gets that far.
  for (int i = 0; i < 30 && !page.pointer_grabbed(); i++) std::this_thread::sleep_for(100ms);
  for (int step = 0; step < 4; step++) {
    xdotool("mousemove_relative -- 30 15");
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(300ms);
  xdotool("mouseup 1 mousemove 1279 799");
  std::this_thread::sleep_for(500ms);
  json to = page.window_geometry();
  return {to["x"].get<int>() - from["x"].get<int>(), to["y"].get<int>() - from["y"].get<int>()};
}

TEST(WindowDrag, HeaderStripMovesTheXWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  std::map<std::string, json> moved;
  int status = run_program(
      {{"hasCompletedOnboarding", true}}, core, outcome,
      [&](ViewDriver& page, CoreDouble&, Outcome& out) {
        if (!page.emit_until("open-settings", "document.body.innerText.includes('Audio Settings')"))
          return out.failures.push_back("the settings never opened");
        page.settle();
        for (const Press& press : kPresses) moved[press.what] = drag(page, press.element);
        out.checks["stillOpen"] = page.eval("document.body.innerText.includes('Audio Settings')");
      });
  ASSERT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0);
  for (const Press& press : kPresses)
    EXPECT_EQ(moved[press.what], press.moves ? json({120, 60}) : json({0, 0})) << press.what;
  EXPECT_EQ(outcome.checks["stillOpen"], true);
}

}  // namespace
}  // namespace quillwave::page_test

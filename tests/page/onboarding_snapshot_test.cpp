// The first run in the program's own web view: each onboarding step and the API-key guide over
// the key step, as PNG snapshots with checks of their layout, through to the bar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "page_driver.hpp"

namespace quillwave::page_test {
namespace {

const json kWhite = {255, 255, 255};
const json kGnomeCommandRoute = {
    {"route", "command"},
    {"hotkey", "Ctrl+Shift+Space"},
    {"desktop", "gnome"},
    {"toggleCommand", "/usr/local/bin/quillwave --toggle"},
    {"cancelCommand", "/usr/local/bin/quillwave --cancel"},
    {"configLine", ""},
    {"trigger", ""},
    {"problem", ""},
    {"gnomeShortcut", {{"status", "absent"}, {"takenBy", ""}}},
};

std::string step_shown(const std::string& step) {
  return "document.querySelector('[data-step=" + step + "]') !== null";
}

void run_scenes(ViewDriver& page, CoreDouble& core, Outcome& out) {
  auto snap = [&](const std::string& name) {
    snap_settled(page, out, name);
    out.checks[name] = page.eval(kViewLayout);
    out.checks["progress"][name] = page.eval(
        "document.querySelector('[role=progressbar] > div').getBoundingClientRect().width");
  };
  auto forward = [&](const std::string& label, const std::string& step) {
    if (!page.click(button(label))) out.failures.push_back("no button " + label);
    need(page, out, "the step " + step, step_shown(step));
  };

  core.answer("check_accessibility_permission", {.value = true});
  // The window-mode pass shows the onboarding by itself.
  need(page, out, "the welcome step", step_shown("welcome"));
  snap("onboarding-welcome");

  forward("Get Started", "api");
  snap("onboarding-api");
  // The step's labels and the field's button read as written, not in capitals.
  out.checks["apiStepTexts"] = page.eval(
      "(() => { const step = document.querySelector('[data-step=api]');"
      " const texts = [...step.querySelectorAll('span, label, button')].map((e) => e.innerText);"
      " return ['API Provider', 'API Key', 'Show'].map((text) =>"
      " texts.find((seen) => seen.toLowerCase() === text.toLowerCase()) ?? null); })()");
  page.click(button("How to get one →"));
  need(page, out, "the guide", "document.body.innerText.includes('Get API Key')");
  snap("onboarding-guide");
  out.checks["guideButton"] = page.screen_colour(button("I have my key"), kWhite);
  // This desktop has no browser set up, and the view opens no window of its own.
  page.click(
      "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Open Groq "
      "Console')");
  need(page, out, "the guide's note",
       text_shown("No web browser is set up: the address is copied"));
  snap("onboarding-guide-no-browser");
  page.click(button("I have my key"));

  // A key typed as a person would, through the field's own input event.
  page.eval(
      "(() => { const field = document.querySelector('#onboarding-key');"
      " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set"
      ".call(field, 'gsk_typed_key');"
      " field.dispatchEvent(new Event('input', { bubbles: true })); return true; })()");
  forward("Connect & Continue", "hardware");
  page.click(button("Test Microphone"));
  need(page, out, "the test running", "document.body.innerText.includes('Stop Testing')");
  for (int i = 0; i < 60; i++) {
    page.emit("mic-test-level", 0.2 + 0.5 * std::abs(std::sin(i / 5.0)));
    std::this_thread::sleep_for(15ms);
  }
  snap("onboarding-hardware");

  forward("Everything's Working", "hotkey");
  snap("onboarding-hotkey");
  // GNOME on a Wayland login without the global-shortcuts portal: the one-click binding, once
  // the core has settled the route.
  core.answer("get_hotkey_route", {.value = kGnomeCommandRoute});
  page.emit("hotkey-route-changed", kGnomeCommandRoute);
  need(page, out, "the GNOME button", text_shown("Add GNOME Shortcut"));
  snap("onboarding-hotkey-gnome");
  forward("Looks Good", "accessibility");
  // The same Wayland login: how native Wayland windows get the paste there.
  need(page, out, "the Wayland paste note",
       text_shown("Native Wayland windows get Shift+Insert through the desktop's remote-desktop "
                  "portal"));
  page.click(button("Check Paste Keys"));
  need(page, out, "the permission",
       "document.body.innerText.includes('Quillwave can send the paste keys')");
  snap("onboarding-accessibility");
  forward("Continue", "finish");
  snap("onboarding-finish");

  // Finishing gives the window the bar's size again, though it was larger.
  page.click(button("Start Using Quillwave"));
  need(page, out, "the bar", "document.querySelector('[data-testid=overlay-bar]') !== null");
  page.settle();
  out.checks["keySaved"] = core.last_args("set_provider_api_key");
  out.checks["barWindow"] = page.window_geometry();
}

TEST(PageSnapshots, OnboardingStepsAndGuideInTheRealView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  int status = run_program(json::object(), core, outcome, run_scenes);
  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0) << "unsettled: " << outcome.checks["unsettled"];
  EXPECT_EQ(outcome.snaps.size(), 9u);
  for (auto& [name, snap] : outcome.snaps) {
    SCOPED_TRACE(name);
    expect_view_laid_out(snap, outcome.checks[name], 550, 600);
  }
  // The guide's white button shows on the screen: the guide lies over the step.
  EXPECT_EQ(outcome.checks["guideButton"], kWhite);
  EXPECT_EQ(outcome.checks["apiStepTexts"], json({"API Provider", "API Key", "Show"}));
  EXPECT_EQ(outcome.checks["keySaved"], json({{"name", "groq"}, {"key", "gsk_typed_key"}}));
  const json& bar = outcome.checks["barWindow"];
  EXPECT_EQ(bar.value("width", 0), 400);
  EXPECT_EQ(bar.value("height", 0), 95);
  std::cout << "snapshots in " << snapshot_folder() << "\n" << json(outcome.checks).dump(1) << "\n";
}

}  // namespace
}  // namespace quillwave::page_test

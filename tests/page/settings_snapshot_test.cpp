// The settings view in the program's own web view: every tab, the open drop-down lists, the
// "Clear All Data" dialog and the API-key guide, as PNG snapshots with checks of their layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "page_driver.hpp"

namespace quillwave::page_test {
namespace {

const json kWhite = {255, 255, 255};
const json kDarkGrey = {23, 23, 23};  // of the fields and the dialog

const json kSettings = {
    {"hasCompletedOnboarding", true},
    {"audioFeedbackEnabled", true},
    {"audioFeedbackVolume", 0.337},
    {"maxDuration", 120},
    {"sttMode", "realtime"},
    {"apiProvider", "groq"},
    {"sttModel", "whisper-large-v3"},
    {"polishEnabled", false},
    {"polishPreset", "Professional"},
    {"polishIntensity", 60},
    {"keepHistory", true},
    {"autoCopy", true},
};

std::string tab_button(int index) {
  return "document.querySelectorAll('nav button')[" + std::to_string(index) + "]";
}

void run_scenes(ViewDriver& page, CoreDouble& core, Outcome& out) {
  auto snap = [&](const std::string& name) {
    snap_settled(page, out, name);
    out.checks[name] = page.eval(kViewLayout);
  };
  // A drop-down list opened with the real pointer: its options are a menu of the toolkit's, a
  // window of its own over the page, so the screen is taken with it.
  // The list is drawn in the theme's dark variant, as the page is: its colour is read 10 px in
  // from the field's left edge.
  auto open_list = [&](const std::string& name, const std::string& label) {
    const std::string field = "document.querySelector('select[aria-label=\"" + label + "\"]')";
    json at = page.screen_point(field, 10);
    json height = page.eval(field + ".getBoundingClientRect().height");
    if (!page.press_on(field)) out.failures.push_back("could not press on " + label);
    std::this_thread::sleep_for(800ms);
    // The list opens over or under the field: its second item lies about one and a half
    // field heights below the field's middle either way.
    if (at.is_object() && height.is_number())
      out.checks["listColour"][label] =
          page.screen_pixel(at["x"], at["y"].get<int>() + int(1.5 * height.get<double>()));
    out.snaps[name] = page.screen_snapshot(name);
    xdotool("key Escape mousemove 1279 799");
    std::this_thread::sleep_for(300ms);
  };

  if (!page.emit_until("open-settings", text_shown("Audio Settings"))) {
    out.failures.push_back("the settings never opened");
    return;
  }

  // The microphone test at about half its scale.
  for (int i = 0; i < 20; i++) {
    page.emit("mic-test-level", 0.1);
    std::this_thread::sleep_for(20ms);
  }
  snap("settings-audio");
  // The closed list is a dark field under its white text, as the other fields are.
  out.checks["languageField"] = page.screen_colour(
      "document.querySelector('select[aria-label=\"Transcription Language\"]')", kDarkGrey);
  open_list("settings-language-open", "Transcription Language");
  page.eval("(document.querySelector('[role=dialog] .overflow-y-auto').scrollTop = 10000, true)");
  snap("settings-audio-end");
  // sway on a Wayland login: the hotkey's field names the config line to add.
  json sway = {{"route", "command"},
               {"hotkey", "Ctrl+Shift+Space"},
               {"desktop", "sway"},
               {"toggleCommand", "/usr/local/bin/quillwave --toggle"},
               {"cancelCommand", "/usr/local/bin/quillwave --cancel"},
               {"configLine", "bindsym Ctrl+Shift+space exec /usr/local/bin/quillwave --toggle"},
               {"trigger", ""},
               {"problem", ""}};
  core.answer("get_hotkey_route", {.value = sway});
  page.emit("hotkey-route-changed", sway);
  need(page, out, "the sway line", text_shown("add this line to your sway config"));
  page.eval("(document.querySelector('[role=dialog] .overflow-y-auto').scrollTop = 0, true)");
  snap("settings-audio-sway");

  page.click(tab_button(1));
  need(page, out, "the API tab", text_shown("API Configuration"));
  snap("settings-api");
  out.checks["apiTabAtTop"] =
      page.eval("document.querySelector('[role=dialog] .overflow-y-auto').scrollTop");
  open_list("settings-model-open", "STT Model");

  // The key field keeps its width when the button beside it reads "Saved".
  const std::string key_width =
      "document.querySelector('input[aria-label=\"API Key\"]').getBoundingClientRect().width";
  page.eval(
      "(() => { const field = document.querySelector('input[aria-label=\"API Key\"]');"
      " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set"
      ".call(field, 'gsk_typed_key');"
      " field.dispatchEvent(new Event('input', { bubbles: true }));"
      " field.scrollIntoView({ block: 'center' }); return true; })()");
  out.checks["keyWidth"]["before"] = page.eval(key_width);
  page.click("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Save')");
  need(page, out, "the key saved", text_shown("Saved"));
  snap("settings-api-saved");
  out.checks["keyWidth"]["saved"] = page.eval(key_width);

  page.click(button("Learn how to get one →"));
  need(page, out, "the guide", text_shown("Get API Key"));
  snap("settings-guide");
  out.checks["guideButton"] = page.screen_colour(button("I have my key"), kWhite);
  // The line joins each step's number to the next, the last one included, though the list
  // scrolls in this window.
  out.checks["guideLineJoins"] = page.eval(
      "(() => { const dialog = document.querySelector('[aria-labelledby=guide-title]');"
      " const numbers = [...dialog.querySelectorAll('ol > li > .rounded-full')]"
      ".map((e) => e.getBoundingClientRect());"
      " const lines = [...dialog.querySelectorAll('ol .w-px')]"
      ".map((e) => e.getBoundingClientRect());"
      " return numbers.slice(1).map((next, i) => lines.some((l) =>"
      " l.top <= numbers[i].bottom + 1 && l.bottom >= next.top - 1)); })()");
  page.click(button("I have my key"));
  need(page, out, "the guide closed", text_shown("Get API Key") + " === false");

  // The custom provider: its own model name, and the pointer on the test button that it
  // cannot use, which says why.
  page.click(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Custom'))");
  need(page, out, "the model name field",
       "document.querySelector('input[aria-label=\"STT Model\"]') !== null");
  page.eval("(document.querySelector('[role=dialog] .overflow-y-auto').scrollTop = 10000, true)");
  page.settle();
  json test_button = page.screen_point(button("Test Connection"));
  if (!test_button.is_object() ||
      !xdotool("mousemove " + test_button["x"].dump() + " " + test_button["y"].dump()))
    out.failures.push_back("could not point at Test Connection");
  need(page, out, "the test button's tooltip", "document.querySelector('[role=tooltip]') !== null");
  snap("settings-api-custom");
  xdotool("mousemove 1279 799");

  page.click(tab_button(2));
  need(page, out, "the polish tab", text_shown("Automatically refine your dictation"));
  snap("settings-polish-off");
  page.click("document.querySelector('[role=switch][aria-label=\"AI Polish\"]')");
  need(page, out, "polishing on", "document.querySelector('[aria-disabled=false]') !== null");
  snap("settings-polish");
  page.eval("(document.querySelector('[role=dialog] .overflow-y-auto').scrollTop = 10000, true)");
  snap("settings-polish-end");

  page.click(tab_button(3));
  need(page, out, "the advanced tab", text_shown("Power user settings"));
  snap("settings-advanced");
  page.click(button("Clear All Data"));
  need(page, out, "the clear dialog", text_shown("Clear All Data?"));
  snap("settings-clear");
  out.checks["clearBox"] =
      page.screen_colour("document.querySelector('[aria-labelledby=clear-title]')", kDarkGrey);
  page.click(button("Cancel"));
}

TEST(PageSnapshots, SettingsTabsDialogAndGuideInTheRealView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  int status = run_program(kSettings, core, outcome, run_scenes);
  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0) << "unsettled: " << outcome.checks["unsettled"];
  for (auto& [name, snap] : outcome.snaps) {
    SCOPED_TRACE(name);
    if (name.ends_with("-open")) {
      EXPECT_EQ(snap, json({{"width", 1280}, {"height", 800}}));
      continue;
    }
    expect_view_laid_out(snap, outcome.checks[name], 700, 550);
  }
  // What the screen shows at the overlays' edges: their own colours, over everything else.
  EXPECT_EQ(outcome.checks["guideButton"], kWhite);
  EXPECT_EQ(outcome.checks["guideLineJoins"], json({true, true, true, true}));
  EXPECT_EQ(outcome.checks["clearBox"], kDarkGrey);
  EXPECT_EQ(outcome.checks["languageField"], kDarkGrey);
  // Both lists are dark, as the view is.
  EXPECT_EQ(outcome.checks["listColour"].size(), 2u);
  for (const auto& list : outcome.checks["listColour"].items()) {
    const json& colour = list.value();
    EXPECT_TRUE(colour.is_array() && colour[0].get<int>() < 100) << list.key() << ": " << colour;
  }
  EXPECT_EQ(outcome.checks["keyWidth"]["saved"], outcome.checks["keyWidth"]["before"]);
  EXPECT_EQ(outcome.checks["apiTabAtTop"], 0)
      << "a tab opens at its top, wherever the last one was scrolled to";
  std::cout << "snapshots in " << snapshot_folder() << "\n" << json(outcome.checks).dump(1) << "\n";
}

}  // namespace
}  // namespace quillwave::page_test

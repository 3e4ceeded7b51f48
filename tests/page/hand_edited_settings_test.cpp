// A settings.json edited by hand, valid JSON with values of the wrong types, in the program's
// own web view: the bar, the hotkey, the settings and the history still work, the values read
// as their defaults, the malformed history entries are left out, and the file stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "page_driver.hpp"

namespace quillwave::page_test {
namespace {

const json kKept = {{"id", "kept"},
                    {"text", "Kept from an earlier day"},
                    {"timestamp", 1765000000000},
                    {"duration", 4},
                    {"wasPolished", true}};

const json kSettings = {
    {"hasCompletedOnboarding", true},
    {"keepHistory", true},
    {"audioFeedbackEnabled", false},
    {"language", 7},
    {"maxDuration", "long"},
    {"sttMode", {{"mode", "realtime"}}},
    {"polishPreset", json::array({"Casual"})},
    {"history",
     {{{"id", "t"}, {"text", 5}, {"timestamp", 1}, {"duration", 1}, {"wasPolished", false}},
      kKept,
      7,
      nullptr,
      {{"text", "no other field"}}}},
};

void run_scenes(ViewDriver& page, CoreDouble& core, Outcome& out) {
  if (!page.emit_until("show-main-window", text_shown("Ready"))) {
    out.failures.push_back("the page never showed its bar");
    return;
  }
  need(page, out, "the settings read", kSettingsRead);
  page.emit("hotkey-pressed");
  need(page, out, "recording", text_shown("Recording..."));
  page.emit("escape-pressed");
  need(page, out, "the bar ready again", text_shown("Ready"));
  out.checks["recordings"] = core.calls("start_recording");

  page.emit("open-history");
  need(page, out, "the history", "document.body.textContent.includes('Time Saved')");
  out.checks["history"] = page.eval(
      "[...document.querySelectorAll('[data-testid=history-panel] p.line-clamp-3')]"
      ".map((p) => p.textContent)");

  page.emit("open-settings");
  need(page, out, "the settings", text_shown("Audio Settings"));
  snap_settled(page, out, "hand-edited-settings-and-history");
  out.checks["language"] =
      page.eval("document.querySelector('select[aria-label=\"Transcription Language\"]').value");
}

TEST(PageSnapshots, HandEditedSettingsOfTheWrongTypesReadAsDefaults) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  int status = run_program(kSettings, core, outcome, run_scenes);

  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0) << "unsettled: " << outcome.checks["unsettled"];
  EXPECT_EQ(outcome.checks["recordings"], 1);
  EXPECT_EQ(outcome.checks["history"], json({"Kept from an earlier day"}));
  EXPECT_EQ(outcome.checks["language"], "en");
  EXPECT_EQ(json::parse(outcome.settings_file_at_end), kSettings) << "the file was rewritten";
  std::cout << "snapshots in " << snapshot_folder() << "\n" << json(outcome.checks).dump(1) << "\n";
}

}  // namespace
}  // namespace quillwave::page_test

// A settings.json edited by hand, valid JSON with values of the wrong types, in the program's
// own web view: the bar, the hotkey, the settings and the history still work, the values read
// as their defaults, the malformed history entries are left out, and the file stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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

// The resident memory of this process's web process, in MiB; 0 when there is none.
double web_process_mib() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    std::istringstream(line.substr(close + 2)) >> state >> parent;
    if (parent != getpid() || line.substr(open + 1, close - open - 1) != "WebKitWebProces")
      continue;
    std::ifstream status(entry.path() / "status");
    for (std::string field; std::getline(status, field);)
      if (field.starts_with("VmRSS:")) return std::stod(field.substr(6)) / 1024;
  }
  return 0;
}

// A history edited by hand to 100,000 entries, newest first.
json long_history() {
  json history = json::array();
  for (int i = 0; i < 100'000; i++)
    history.push_back({{"id", "entry-" + std::to_string(i)},
                       {"text", "Dictation number " + std::to_string(i) + " of a long day"},
                       {"timestamp", 1765000000000 - i * 60'000LL},
                       {"duration", 3},
                       {"wasPolished", false}});
  return history;
}

void open_long_history(ViewDriver& page, CoreDouble&, Outcome& out) {
  if (!page.emit_until("show-main-window", text_shown("Ready"))) {
    out.failures.push_back("the page never showed its bar");
    return;
  }
  need(page, out, "the settings read", kSettingsRead);
  page.settle();
  out.checks["mibBefore"] = web_process_mib();
  const auto opened = std::chrono::steady_clock::now();
  page.emit("open-history");
  need(page, out, "the history",
       "document.querySelectorAll('[data-testid=history-panel] li').length > 0");
  out.checks["secondsToShow"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  snap_settled(page, out, "history-long");
  out.checks["shown"] = page.eval(
      "[...document.querySelectorAll('[data-testid=history-panel] p.line-clamp-3')]"
      ".map((p) => p.textContent)");
  out.checks["mibAfter"] = web_process_mib();
}

TEST(PageSnapshots, AHistoryOfAnySizeShowsItsNewest) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  const json settings = {{"hasCompletedOnboarding", true},
                         {"audioFeedbackEnabled", false},
                         {"history", long_history()}};
  int status = run_program(settings, core, outcome, open_long_history);

  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0);
  const json& shown = outcome.checks["shown"];
  ASSERT_TRUE(shown.is_array());
  EXPECT_EQ(shown.size(), 100u);
  if (!shown.empty()) {
    EXPECT_EQ(shown.front(), "Dictation number 0 of a long day");
    EXPECT_EQ(shown.back(), "Dictation number 99 of a long day");
  }
  // Drawing them all took gigabytes; a hundred take a few MiB.
  const double grown =
      outcome.checks["mibAfter"].get<double>() - outcome.checks["mibBefore"].get<double>();
  EXPECT_LT(grown, 100) << "the web process grew by " << grown << " MiB";
  EXPECT_EQ(json::parse(outcome.settings_file_at_end), settings) << "the file was rewritten";
  std::cout << "measured: history shown " << outcome.checks["secondsToShow"]
            << " s after it was asked "
            << "for; web process " << outcome.checks["mibBefore"] << " MiB before, "
            << outcome.checks["mibAfter"] << " MiB after\n";
}

}  // namespace
}  // namespace quillwave::page_test

// The bar's states and the history panel in the program's own web view, as PNG snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "page_driver.hpp"

namespace quillwave::page_test {
namespace {

const json kDarkGrey = {23, 23, 23};  // the toast's card

// Sizes the scene takes on the page: the bar's box and whether anything spills over it.
constexpr const char* kLayout = R"JS(({
  bar: (() => { const r = document.querySelector('[data-testid=overlay-bar]').getBoundingClientRect();
                return [r.x, r.y, r.width, r.height]; })(),
  overflowing: [...document.querySelectorAll('[data-testid=overlay-bar] *')].filter((e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && (r.right > 400.5 || r.bottom > 95.5 || r.left < -0.5 || r.top < -0.5) &&
           getComputedStyle(e).position !== 'absolute';
  }).map((e) => e.className.toString().slice(0, 60)),
  jost: document.fonts.check('500 16px Jost') &&
        [...document.fonts].some((f) => f.family.includes('Jost') && f.status === 'loaded'),
  font: getComputedStyle(document.body).fontFamily,
}))JS";

constexpr const char* kSettled = R"JS((() => {
  const bar = document.querySelector('[data-testid=overlay-bar]');
  const box = bar && bar.getBoundingClientRect();
  return !!bar && getComputedStyle(bar).opacity === '1' && box.y === 0 && box.width === 400 &&
    [...document.querySelectorAll('[data-testid=middle-panel] > *, [role=alert]')]
      .every((e) => getComputedStyle(e).opacity === '1') &&
    document.getAnimations().every((a) => a.playState !== 'running' ||
                                          a.effect.getComputedTiming().iterations === Infinity);
})())JS";

void run_scenes(ViewDriver& page, CoreDouble& core, Outcome& out) {
  auto snap = [&](const std::string& name) {
    // Every finite animation has ended (the bar's spring, the panel and toast fades) and a
    // frame has been drawn after that.
    // On a machine this loaded a frame can take seconds; a snapshot still moving is noted in
    // the checks (the layout checks below still apply to it).
    if (!page.wait_for(kSettled, 20s)) out.checks["unsettled"].push_back(name);
    std::this_thread::sleep_for(400ms);
    out.snaps[name] = page.snapshot(name);
    out.checks[name] = page.eval(kLayout);
  };

  // Idle: the tray's "show" reveals the bar, once the page listens for it.
  if (!page.emit_until("show-main-window", text_shown("Ready"))) {
    out.failures.push_back("the page never showed its bar");
    return;
  }
  need(page, out, "the settings read", kSettingsRead);
  snap("bar-idle");

  // Recording, with the level moving at about a hundred updates a second.
  page.emit("hotkey-pressed");
  need(page, out, "recording", text_shown("Recording..."));
  std::vector<std::string> meters;
  for (int i = 0; i < 130; i++) {
    page.emit("audio-level", 0.02 + 0.15 * std::abs(std::sin(i / 9.0)));
    std::this_thread::sleep_for(10ms);
  }
  auto meter = [&] {
    return page.eval(
        "[...document.querySelector('[data-testid=level-meter]').children]"
        ".map((b) => b.style.height).join()");
  };
  meters.push_back(meter().dump());
  snap("bar-recording");
  page.emit("audio-level", 0.19);
  // Within the tooltip's delay: the toolkit asks for it once the settings have come.
  std::this_thread::sleep_for(150ms);
  meters.push_back(meter().dump());
  out.checks["meterMoved"] = meters[0] != meters[1];

  // Processing: the transcription is held until the snapshot is taken.
  core.answer("process_audio", {.held = true});
  page.emit("hotkey-pressed");
  need(page, out, "processing", text_shown("Processing"));
  snap("bar-processing");

  // Text: two lines of transcript.
  auto release = [&](Answer answer) {
    // Answers go out on the main thread, where the bridge lives.
    page.on_main([&] { core.release("process_audio", answer); });
  };
  release({.value = "Hello comma this is Quillwave speaking and the words keep coming until "
                    "they fill a second line of the bar period"});
  need(page, out, "the text", text_shown("Hello, this is Quillwave"));
  snap("bar-text");

  // A rate limit, two seconds into its countdown. The hotkey is ignored until the last dictation
  // has been pasted and saved, which can take seconds on a loaded machine: wait for its paste.
  for (int i = 0; i < 400 && core.calls("inject_text") < 1; i++) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);
  core.answer("process_audio", {.error = "API Error: 429 Too Many Requests"});
  page.emit("hotkey-pressed");
  need(page, out, "recording again", text_shown("Recording..."));
  page.emit("hotkey-pressed");
  need(page, out, "the rate limit", text_shown("Rate limited"));
  std::this_thread::sleep_for(1500ms);
  snap("bar-error-countdown");

  // The paste fails: the toast over the bar.
  core.answer("process_audio", {.value = "Short and sweet period"});
  core.answer("inject_text", {.error = "Paste failed: no focused window"});
  page.emit("hotkey-pressed");
  need(page, out, "recording for the toast", text_shown("Recording..."));
  page.emit("hotkey-pressed");
  need(page, out, "the toast", text_shown("Paste Failed"));
  snap("bar-toast");
  out.checks["afterToast"] = page.eval("document.body.innerText");

  // The history panel over the bar, with the dictations just made.
  std::this_thread::sleep_for(3200ms);  // the toast goes
  page.emit("open-history");
  need(page, out, "the history", "document.body.textContent.includes('Time Saved')");
  snap("history");
}

TEST(PageSnapshots, BarStatesAndHistoryInTheRealView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  // Settings from an earlier day.
  int status = run_program(
      {{"hasCompletedOnboarding", true}, {"keepHistory", true}, {"audioFeedbackEnabled", false}},
      core, outcome, run_scenes);

  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0) << "unsettled: " << outcome.checks["unsettled"];
  for (auto& [name, snap] : outcome.snaps) {
    SCOPED_TRACE(name);
    EXPECT_EQ(snap.value("width", 0), 400);
    EXPECT_EQ(snap.value("height", 0), 95);
    EXPECT_LT(snap.value("cornerAlpha", 255), 16) << "the rounded bar's corner is see-through";
    EXPECT_GT(snap.value("centreAlpha", 0), 200) << "the bar itself is nearly opaque";
    const json& layout = outcome.checks[name];
    if (!layout.is_object()) continue;
    EXPECT_EQ(layout["bar"], json({0, 0, 400, 95}));
    EXPECT_EQ(layout["overflowing"], json::array()) << layout;
    EXPECT_EQ(layout["jost"], true) << layout["font"];
  }
  EXPECT_EQ(outcome.checks["meterMoved"], true);
  std::cout << "snapshots in " << snapshot_folder() << "\n" << json(outcome.checks).dump(1) << "\n";
}

// The gear's tooltip, a window of the toolkit's over the page, belongs to the bar: it goes when
// the settings take the bar's place, though the pointer has not moved.
void gear_then_settings(ViewDriver& page, CoreDouble&, Outcome& out) {
  if (!page.emit_until("show-main-window", text_shown("Ready"))) {
    out.failures.push_back("the page never showed its bar");
    return;
  }
  need(page, out, "the settings read", kSettingsRead);
  // Where the settings, centred, will cover the pointer: it stays over the window, which only
  // changes under it.
  page.move_window(440, 352);
  for (int i = 0; i < 50 && page.window_geometry().value("x", 0) != 440; i++)
    std::this_thread::sleep_for(100ms);
  page.settle();
  json gear = page.screen_point("document.querySelector('button[title=Settings]')");
  if (!gear.is_object() || !xdotool("mousemove " + gear["x"].dump() + " " + gear["y"].dump())) {
    out.failures.push_back("could not point at the gear");
    return;
  }
  // Within the tooltip's delay: the toolkit asks for it once the settings have come.
  std::this_thread::sleep_for(150ms);

  // The tray's "Open Settings" while the pointer rests on the gear.
  page.emit("open-settings");
  need(page, out, "the settings", text_shown("Audio Settings"));
  page.settle();
  std::this_thread::sleep_for(1500ms);  // a tooltip shown again would be up by now
  out.checks["tooltipOverSettings"] = page.tooltip_shown();
  out.snaps["settings-after-gear"] = page.screen_snapshot("settings-after-gear");
}

TEST(PageSnapshots, TheGearsTooltipGoesWithTheBar) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  int status = run_program({{"hasCompletedOnboarding", true}}, core, outcome, gear_then_settings);
  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(outcome.checks["tooltipOverSettings"], nullptr);
  std::cout << "snapshots in " << snapshot_folder() << "\n" << json(outcome.checks).dump(1) << "\n";
}

// A dictation that ends while the settings show: the "Paste Failed" card is laid over them, and
// is what a person sees there, not the settings through it. Its lower edge lies over the
// settings' near-black background, which would darken the card's grey where it let it through.
constexpr const char* kCard = "document.querySelector('[role=alert]')";
constexpr const char* kCardLowerEdge = R"JS(({ getBoundingClientRect: () => {
  const r = document.querySelector('[role=alert]').getBoundingClientRect();
  return { x: r.x + r.width - 24, y: r.y + r.height - 5, width: 0, height: 0 };
} }))JS";

constexpr const char* kWatchCardEntry = R"JS((() => {
  const watch = new MutationObserver(() => {
    const card = document.querySelector('[role=alert]');
    if (!card) return;
    window.cardOpacityOnEntry = getComputedStyle(card).opacity;
    watch.disconnect();
  });
  watch.observe(document.body, { childList: true, subtree: true });
  return true;
})())JS";

void toast_over_settings(ViewDriver& page, CoreDouble& core, Outcome& out) {
  if (!page.emit_until("show-main-window", text_shown("Ready"))) {
    out.failures.push_back("the page never showed its bar");
    return;
  }
  need(page, out, "the settings read", kSettingsRead);
  core.answer("process_audio", {.value = "Short and sweet period"});
  core.answer("inject_text", {.error = "Paste failed: no focused window"});
  page.emit("hotkey-pressed");
  need(page, out, "recording", text_shown("Recording..."));
  page.emit("open-settings");
  need(page, out, "the settings", text_shown("Audio Settings"));
  // The card's opacity as it comes, before its first frame.
  page.eval(kWatchCardEntry);
  page.emit("hotkey-pressed");
  need(page, out, "the toast", text_shown("Paste Failed"));
  out.checks["opacityOnEntry"] = page.eval("window.cardOpacityOnEntry");
  snap_settled(page, out, "settings-toast");
  out.checks["opacity"] = page.eval(std::string("getComputedStyle(") + kCard + ").opacity");
  out.checks["card"] = page.screen_colour(kCard, kDarkGrey, 5s);
  json edge = page.screen_point(kCardLowerEdge, 0);
  out.checks["lowerEdge"] = edge.is_object() ? page.screen_pixel(edge["x"], edge["y"]) : json();
}

TEST(PageSnapshots, TheToastOverTheSettingsIsOpaque) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a desktop (run under scripts/test-env)";
  use_private_display();
  CoreDouble core;
  Outcome outcome;
  int status = run_program({{"hasCompletedOnboarding", true}, {"audioFeedbackEnabled", false}},
                           core, outcome, toast_over_settings);
  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(outcome.checks["opacityOnEntry"], "1") << "the card fades in over the settings";
  EXPECT_EQ(outcome.checks["opacity"], "1");
  EXPECT_EQ(outcome.checks["card"], kDarkGrey);
  EXPECT_EQ(outcome.checks["lowerEdge"], kDarkGrey) << "the settings show through the card";
  std::cout << "snapshots in " << snapshot_folder() << "\n" << json(outcome.checks).dump(1) << "\n";
}

}  // namespace
}  // namespace quillwave::page_test

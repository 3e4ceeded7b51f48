#pragma once
// The built page in the program's own WebKitGTK view, on an X display of the test's own. A
// scripted stand-in answers the core's commands at the dispatcher; a driver thread sends the
// core's events, waits for the page by evaluating script in the view, presses the pointer with
// xdotool and saves PNG snapshots under the build folder for a person to look at.
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "shell/command_call.hpp"

namespace quillwave::page_test {

using nlohmann::json;
using namespace std::chrono_literals;

// Starts an Xvfb of this process's own (once) and points DISPLAY at it, so that pointer presses
// and the pointer's place touch no other test. Call before the program starts.
void use_private_display();

// Runs xdotool on the display with these arguments; false when it failed.
bool xdotool(const std::string& arguments);

// What the stand-in answers for one command: a value, an error text, or nothing until told.
struct Answer {
  json value = nullptr;
  std::string error;
  bool held = false;
};

// The core's side: scripted answers (null unless told otherwise), every call counted.
class CoreDouble {
 public:
  void answer(const std::string& command, Answer answer);
  // Answers a held call (main thread).
  void release(const std::string& command, Answer answer);
  int calls(const std::string& command);
  json last_args(const std::string& command);
  bool handle(CommandCall& call);

  Window* window = nullptr;

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::shared_ptr<Responder>> held_;
  std::map<std::string, int> count_;
  std::map<std::string, json> args_;
};

// Runs on a thread of its own; every view and window operation is posted to the main thread.
class ViewDriver {
 public:
  ViewDriver(Application& app, WebKitWebView* view, std::filesystem::path folder);

  void emit(const std::string& event, const json& payload = nullptr);
  // Emits `event` every half second until `condition` holds, within the limit: the page hears
  // events only once it listens for them, which on a loaded machine takes its web process many
  // seconds. False if it never held.
  bool emit_until(const std::string& event, const std::string& condition,
                  std::chrono::milliseconds limit = 60s);
  // The value of a script expression, as JSON (null when it fails, the program has ended or
  // no answer came within the limit).
  json eval(const std::string& expression, std::chrono::milliseconds limit = 20s);
  bool wait_for(const std::string& condition, std::chrono::milliseconds limit = 20s);
  // Waits until nothing on the page moves (endless animations aside) and a frame has been
  // drawn after that; false when it still moved at the limit.
  bool settle(std::chrono::milliseconds limit = 30s);
  // Clicks the first element that the script expression yields, from inside the page.
  bool click(const std::string& element);
  // The point on the screen at the element's half height, `from_left` px in from its left edge
  // (its middle when negative): {x, y}, or null when there is no such element.
  json screen_point(const std::string& element, double from_left = -1);
  // Clicks the real pointer on the middle of that element: xdotool, through the X server.
  bool press_on(const std::string& element);

  // The page as drawn, with its transparency, and the same laid over a checkerboard; returns
  // its size and the alpha of a corner and the centre.
  json snapshot(const std::string& name);
  // The screen as the display shows it around the window, with menus that pop up over it.
  json screen_snapshot(const std::string& name);
  // The colour [r, g, b] that the screen shows 10 px in from the left edge of the element, at
  // half its height: what a person sees there. The screen follows the page a frame or two later
  // (seconds on a loaded machine), so it is read again until it shows the colour expected or
  // the limit has passed.
  json screen_colour(const std::string& element, const json& expected,
                     std::chrono::milliseconds limit = 20s);
  // The colour [r, g, b] of the screen at this point, null when it cannot be read.
  json screen_pixel(int x, int y);
  // The text of the toolkit's tooltip on the screen, null when none shows.
  json tooltip_shown();
  // Whether this process holds a grab of the pointer, as a window that follows it does.
  bool pointer_grabbed();
  // Moves the window to this place on the screen.
  void move_window(int x, int y);
  // The window's place and size as the X server has them: {x, y, width, height}.
  json window_geometry();
  // Runs work on the main thread and waits for it, 20 s at most; work not begun by then never
  // runs.
  void on_main(const std::function<void()>& work);

  std::atomic<bool> ended = false;  // the program's loop has ended: nothing answers any more

 private:
  // The time left until then, at least a millisecond: every wait ends by its own limit.
  static std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point until);

  Application& app_;
  WebKitWebView* view_;
  std::filesystem::path folder_;
};

struct Outcome {
  std::map<std::string, json> snaps;
  std::map<std::string, json> checks;
  std::vector<std::string> failures;
  std::string settings_file_at_end;  // settings.json once the program has ended
};

using Scenes = std::function<void(ViewDriver&, CoreDouble&, Outcome&)>;

// Starts the program's page with this settings.json in a data folder of the run, runs the
// scenes on a driver thread and ends the program after them; returns the exit status.
int run_program(const json& settings, CoreDouble& core, Outcome& outcome, const Scenes& scenes);

// Where every snapshot goes.
std::filesystem::path snapshot_folder();

// A script expression: how the page lies, for the checks after each snapshot of a view: what
// lies outside the window unreachable by scrolling, what is cut off inside its own box, and
// whether the Jost font drew the text.
extern const char* const kViewLayout;

// The checks on one snapshot of a view: the window's size, and by `kViewLayout`'s answer,
// nothing out of reach, nothing cut off, every text drawn in Jost.
void expect_view_laid_out(const json& snap, const json& layout, int width, int height);

// A script expression: the first button whose text is exactly `text`.
std::string button(const std::string& text);

// A script expression: the page's text holds `text`.
std::string text_shown(const std::string& text);

// Waits for the condition; a time-out is one of the run's failures, named by `what`.
void need(ViewDriver& page, Outcome& out, const std::string& what, const std::string& condition);

// The snapshot `name` of the page once it has settled; one still moving after the wait is noted
// in the checks under "unsettled".
void snap_settled(ViewDriver& page, Outcome& out, const std::string& name);

// A script expression: the bar's record button is enabled, which it is once the page has read
// every setting and key. The bar shows "Ready" before that; a hotkey pressed earlier finds no
// key yet and opens the settings instead of recording.
extern const char* const kSettingsRead;

}  // namespace quillwave::page_test

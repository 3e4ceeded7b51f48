// The inject_text command with the X11 backend on a display of its own: the text pasted into a
// text window of another process, which is focused as a user would leave it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/text_injection.hpp"
#include "support/fake_app.hpp"
#include "support/main_loop.hpp"

// After the test framework, whose names X11's macros would otherwise replace.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
extern "C" {
#include <xdo.h>
}

namespace quillwave {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The application's main loop is this test's GLib loop, turned while the test waits.
class MainLoopApp : public AppHandle {
 public:
  MainLoopApp() { states_.manage(TextInjectionState{}); }
  Result<void> emit(std::string_view, const json&) override { return {}; }
  void post_to_main(std::function<void()> work) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, run, new Job(std::move(work)), drop);
  }
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run,
                       new Job(std::move(work)), drop);
  }
  StateRegistry& states() override { return states_; }

 private:
  using Job = std::function<void()>;
  static gboolean run(gpointer job) {
    (*static_cast<Job*>(job))();
    return G_SOURCE_REMOVE;
  }
  static void drop(gpointer job) { delete static_cast<Job*>(job); }

  StateRegistry states_;
};

// The command as the table has it, with the desktop's injector or another.
Awaitable<Result<json>> inject_with_desktop(CommandContext& context) {
  return inject_text(context, make_text_injector);
}
const CommandRow kTable[] = {{"inject_text", TaskBody(inject_with_desktop)}};

template <class Done>
bool turn_loop_until(Done done, std::chrono::milliseconds limit = 8s) {
  return testing::turn_main_loop_until(done, limit);
}

void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A paste target of its own process: paste_target.py, its window focused.
class Target {
 public:
  explicit Target(std::vector<std::string> options = {}) {
    char log_name[] = "/tmp/paste-target-XXXXXX";
    close(mkstemp(log_name));
    log_ = log_name;
    std::vector<std::string> argv{"/usr/bin/python3", PASTE_TARGET, log_};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid_,
                       &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    std::optional<::Window> window;
    turn_loop_until([&] {
      for (const json& line : lines())
        if (line.contains("xid")) window = line["xid"].get<::Window>();
      return window.has_value();
    });
    if (!window) {
      ADD_FAILURE() << "the paste target did not show its window";
      return;
    }
    // No window manager: the focus is set on the window directly.
    xdo_t* xdo = xdo_new(nullptr);
    xdo_focus_window(xdo, *window);
    focused_ = xdo_wait_for_window_focus(xdo, *window, 1) == XDO_SUCCESS;
    xdo_free(xdo);
  }
  ~Target() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    g_spawn_close_pid(pid_);
    std::remove(log_.c_str());
  }
  bool focused() const { return focused_; }

  std::string text() {
    std::string last;
    for (const json& line : lines())
      if (line.contains("text")) last = line["text"];
    return last;
  }

  // The paste chords the window has seen.
  std::vector<std::string> chords() {
    std::vector<std::string> seen;
    for (const json& line : lines())
      if (line.contains("chord")) seen.push_back(line["chord"]);
    return seen;
  }

  // The text once it is the expected one, or what it is when the wait gives up.
  std::string text_once(const std::string& expected) {
    turn_loop_until([&] { return text() == expected; }, 5s);
    return text();
  }

 private:
  std::vector<json> lines() {
    std::vector<json> found;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (auto parsed = json::parse(line, nullptr, false); !parsed.is_discarded())
        found.push_back(parsed);
    return found;
  }

  std::string log_;
  GPid pid_ = 0;
  bool focused_ = false;
};

class TextInjectionDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
  }
  void TearDown() override { (void)std::system("setxkbmap -layout us"); }

  // The command as the page calls it; its reply once the task has answered.
  Result<json> inject(const std::string& text, std::span<const CommandRow> table = kTable) {
    auto reply = std::make_shared<testing::CapturedReply>();
    CommandCall call{.name = "inject_text", .args = {{"text", text}}};
    call.responder = testing::capture(reply);
    EXPECT_TRUE(dispatch_command(std::move(call), app_, table));
    if (!turn_loop_until([&] { return reply->answered; })) return fail("no answer");
    if (!reply->ok) return fail(reply->body.get<std::string>());
    return reply->body;
  }

  std::shared_ptr<MainLoopApp> app_ = std::make_shared<MainLoopApp>();
};

TEST_F(TextInjectionDesktop, TheTextArrivesWholeAndStaysOnTheClipboard) {
  Target target;
  ASSERT_TRUE(target.focused());
  std::string expected;
  for (const std::string text : {"Hello, world.", "", " Ça va, Zoë? Grüße — 😀🎉"}) {
    std::size_t chords = target.chords().size();
    EXPECT_EQ(inject(text), json(nullptr)) << text;
    expected += text;
    // The window has read the chord and asked for the clipboard before the next one is written.
    EXPECT_TRUE(turn_loop_until([&] { return target.chords().size() > chords; }));
    turn_loop_until([] { return false; }, 300ms);
    EXPECT_EQ(target.text_once(expected), expected);
  }
  // The program goes on serving the clipboard: the user can paste the text again.
  EXPECT_EQ(inject("again"), json(nullptr));
  run("xdotool key ctrl+v");
  EXPECT_EQ(target.text_once(expected + "againagain"), expected + "againagain");
}

// A transcript's control characters reach neither the clipboard nor the window: a NUL cut the
// pasted text short.
TEST_F(TextInjectionDesktop, ControlCharactersNeverReachTheWindow) {
  Target target;
  ASSERT_TRUE(target.focused());
  const char sent[] = "before\0after\x1b[201~ rm\x7f\r\n";
  EXPECT_EQ(inject(std::string(sent, sizeof sent - 1)), json(nullptr));
  EXPECT_EQ(target.text_once("beforeafter[201~ rm\n"), "beforeafter[201~ rm\n");
}

// The keys of the hotkey still held: they are let go for the chord and held again after it.
TEST_F(TextInjectionDesktop, ModifiersTheUserHoldsDoNotCombineWithTheChord) {
  Target target;
  ASSERT_TRUE(target.focused());
  run("xdotool keydown ctrl keydown shift");
  EXPECT_EQ(inject("held"), json(nullptr));
  EXPECT_EQ(target.text_once("held"), "held");

  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  char keys[32];
  XQueryKeymap(display, keys);
  for (KeySym held : {XK_Control_L, XK_Shift_L}) {
    KeyCode code = XKeysymToKeycode(display, held);
    EXPECT_TRUE(keys[code / 8] & (1 << (code % 8))) << XKeysymToString(held) << " held again";
  }
  run("xdotool keyup shift keyup ctrl");
}

TEST_F(TextInjectionDesktop, PastesUnderOtherKeyboardLayouts) {
  struct Layout {
    const char* setxkbmap;
    int group;  // the one in use
  };
  const Layout layouts[] = {
      {"-layout us -variant dvorak", 0},
      {"-layout fr", 0},
      {"-layout de", 0},
      {"-layout ru", 0},
      {"-layout us,ru", 1},
  };
  Target target;
  ASSERT_TRUE(target.focused());
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  std::string expected;
  for (const Layout& layout : layouts) {
    run(std::string("setxkbmap ") + layout.setxkbmap);
    XkbLockGroup(display, XkbUseCoreKbd, layout.group);
    XSync(display, False);
    std::string text = std::string("[") + layout.setxkbmap + "]";
    EXPECT_EQ(inject(text), json(nullptr)) << layout.setxkbmap;
    expected += text;
    EXPECT_EQ(target.text_once(expected), expected) << layout.setxkbmap;
  }
}

// Windows that take Ctrl+V as a literal key, told by their WM_CLASS.
TEST_F(TextInjectionDesktop, TerminalsGetTheirOwnChord) {
  const std::vector<std::string> terminals[] = {
      {"--terminal", "gnome-terminal-server", "Gnome-terminal", "ctrl+shift+v"},
      {"--terminal", "kitty", "kitty", "ctrl+shift+v"},
      {"--terminal", "xterm", "XTerm", "shift+insert"},
      {"--terminal", "urxvt", "URxvt", "shift+insert"},
  };
  for (const auto& options : terminals) {
    Target target(options);
    ASSERT_TRUE(target.focused());
    EXPECT_EQ(inject("ls -la ~/Été"), json(nullptr)) << options[2];
    EXPECT_EQ(target.text_once("ls -la ~/Été"), "ls -la ~/Été") << options[2];
    EXPECT_EQ(target.chords(), std::vector<std::string>{options[3]});
  }
}

// The real desktop, but a synthesiser whose chord fails: the text is typed instead, clear of
// the modifier keys the user holds.
class ChordRefusingSynthesizer : public InputSynthesizer {
 public:
  explicit ChordRefusingSynthesizer(std::unique_ptr<InputSynthesizer> real)
      : real_(std::move(real)) {}
  Result<void> send_paste_chord() override { return fail("the chord was refused"); }
  Result<void> type_text(std::string_view text) override {
    turns_at_pieces.push_back(main_loop_turns);
    return real_->type_text(text);
  }

  // Counted by a source of the main loop's while the test wants it.
  inline static int main_loop_turns = 0;
  // The count when each piece of the text was typed.
  inline static std::vector<int> turns_at_pieces;

 private:
  std::unique_ptr<InputSynthesizer> real_;
};

class ChordRefusingInjector : public TextInjector {
 public:
  Result<void> open_clipboard() override { return real_->open_clipboard(); }
  Result<void> write_clipboard(std::string_view text) override {
    return real_->write_clipboard(text);
  }
  Result<std::unique_ptr<InputSynthesizer>> make_synthesizer() override {
    auto made = real_->make_synthesizer();
    if (!made) return fail(made.error());
    return std::make_unique<ChordRefusingSynthesizer>(std::move(*made));
  }

 private:
  std::unique_ptr<TextInjector> real_ = make_text_injector();
};

TEST_F(TextInjectionDesktop, AFailedPasteTypesTheTextInstead) {
  const CommandRow table[] = {
      {"inject_text", TaskBody([](CommandContext& context) {
         return inject_text(context, [] { return std::make_unique<ChordRefusingInjector>(); });
       })}};
  Target target;
  ASSERT_TRUE(target.focused());
  const std::string text = "Typed: Ça va? École ÀÉÜ, ß 1+1=2 😀";
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  std::string expected;
  // The last one with its second group, Russian, in use.
  for (auto [layout, group] : {std::pair{"us", 0}, {"de", 0}, {"ru", 0}, {"us,ru", 1}}) {
    run(std::string("setxkbmap -layout ") + layout);
    XkbLockGroup(display, XkbUseCoreKbd, group);
    XSync(display, False);
    run("xdotool keydown ctrl keydown shift");
    ::testing::internal::CaptureStderr();
    auto reply = inject(text, table);
    std::string logged = ::testing::internal::GetCapturedStderr();
    run("xdotool keyup shift keyup ctrl");
    EXPECT_EQ(reply, json(nullptr)) << layout;
    expected += text;
    EXPECT_EQ(target.text_once(expected), expected) << layout;
    EXPECT_EQ(logged,
              "Clipboard injection failed: the chord was refused. Falling back to typing.\n");
  }
}

// A loaded machine as the window's process meets it: processes that spin on each core it may
// run on, ahead of it (at a higher priority, as the builds of a busy machine take the larger
// share), for the life of the object. The test's own process, which sends the keys, is left
// its cores.
class BusyLoops {
 public:
  BusyLoops(const cpu_set_t& cores, unsigned per_core) {
    unsigned count = per_core * static_cast<unsigned>(CPU_COUNT(&cores));
    for (unsigned i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        sched_setaffinity(0, sizeof cores, &cores);
        (void)setpriority(PRIO_PROCESS, 0, -10);
        for (volatile unsigned long spin = 0;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// On a loaded machine the window reads the typed keys late, after the typing has ended: every
// character still arrives, the last one included, under layouts that have none of the text's
// Latin letters, or not the emoji.
TEST_F(TextInjectionDesktop, TypingUnderLoadLosesNoCharacter) {
  const CommandRow table[] = {
      {"inject_text", TaskBody([](CommandContext& context) {
         return inject_text(context, [] { return std::make_unique<ChordRefusingInjector>(); });
       })}};
  // The window's process on one core, which the busy loops share with it.
  cpu_set_t ours, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof ours, &ours), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &ours)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  Target target;
  ASSERT_EQ(sched_setaffinity(0, sizeof ours, &ours), 0);
  ASSERT_TRUE(target.focused());
  BusyLoops load(one, 2);

  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const std::string text = "Ok, wörld 😀";
  std::string expected;
  for (int round = 0; round < 4; ++round)
    for (auto [layout, group] : {std::pair{"ru", 0}, {"us,ru", 1}}) {
      run(std::string("setxkbmap -layout ") + layout);
      XkbLockGroup(display, XkbUseCoreKbd, group);
      XSync(display, False);
      ::testing::internal::CaptureStderr();
      auto reply = inject(text, table);
      ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(reply, json(nullptr)) << layout;
      expected += text;
      ASSERT_EQ(target.text_once(expected), expected) << layout << ", round " << round;
    }
}

// The codes bound for the typing stay bound while a late window may still read its keys, and
// are given back from the main loop once the typing has long ended.
TEST_F(TextInjectionDesktop, SpareCodesAreGivenBackOnceTheTypingIsLongOver) {
  const CommandRow table[] = {
      {"inject_text", TaskBody([](CommandContext& context) {
         return inject_text(context, [] { return std::make_unique<ChordRefusingInjector>(); });
       })}};
  Target target;
  ASSERT_TRUE(target.focused());
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeySym emoji = 0x1000000 | 0x1F600;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inject("😀", table), json(nullptr));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(target.text_once("😀"), "😀");
  EXPECT_NE(XKeysymToKeycode(display, emoji), 0) << "given back at once";
  auto typed = std::chrono::steady_clock::now();
  EXPECT_TRUE(turn_loop_until([&] { return XKeysymToKeycode(display, emoji) == 0; }, 20s));
  EXPECT_GE(std::chrono::steady_clock::now() - typed, 9s);
}

// A long text typed leaves the main loop its turns between the characters (the page and the
// hotkey stay responsive), and arrives whole and in order.
TEST_F(TextInjectionDesktop, TypingALongTextLeavesTheMainLoopItsTurns) {
  const CommandRow table[] = {
      {"inject_text", TaskBody([](CommandContext& context) {
         return inject_text(context, [] { return std::make_unique<ChordRefusingInjector>(); });
       })}};
  Target target;
  ASSERT_TRUE(target.focused());
  std::string text;
  for (int word = 0; word < 12; ++word) text += "wörd" + std::to_string(word) + " ";
  ChordRefusingSynthesizer::main_loop_turns = 0;
  ChordRefusingSynthesizer::turns_at_pieces.clear();
  guint counter = g_timeout_add(
      1,
      [](gpointer) -> gboolean {
        ++ChordRefusingSynthesizer::main_loop_turns;
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  ::testing::internal::CaptureStderr();
  auto reply = inject(text, table);
  ::testing::internal::GetCapturedStderr();
  g_source_remove(counter);
  EXPECT_EQ(reply, json(nullptr));
  EXPECT_EQ(target.text_once(text), text);
  const auto& turns = ChordRefusingSynthesizer::turns_at_pieces;
  ASSERT_GT(turns.size(), 1u) << "the whole text typed in one go";
  EXPECT_TRUE(std::ranges::adjacent_find(turns, std::greater_equal<>()) == turns.end())
      << "a piece typed with no turn of the main loop since the one before";
}

}  // namespace
}  // namespace quillwave

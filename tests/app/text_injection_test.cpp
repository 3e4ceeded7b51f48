// The injection's steps, texts and order against a fake desktop.
#include "app/text_injection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "support/fake_app.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// What the fake desktop answers, and every call it was given, in order.
struct Desktop {
  std::string open_error, write_error, chord_error, type_error;
  int failing_synthesizers = 0;  // the first ones asked for cannot be made
  Calls calls;

  // Notes the call, then fails with `error` if one is set.
  Result<void> answer(std::string call, const std::string& error) {
    calls.push_back(std::move(call));
    if (!error.empty()) return fail(error);
    return {};
  }
};

class FakeSynthesizer : public InputSynthesizer {
 public:
  explicit FakeSynthesizer(Desktop& desktop) : desktop_(desktop) {}
  Result<void> send_paste_chord() override {
    return desktop_.answer("chord", desktop_.chord_error);
  }
  // The pieces of one text make one entry, which grows as they are typed.
  Result<void> type_text(std::string_view text) override {
    if (!desktop_.calls.empty() && desktop_.calls.back().starts_with("type:")) {
      desktop_.calls.back() += text;
      if (!desktop_.type_error.empty()) return fail(desktop_.type_error);
      return {};
    }
    return desktop_.answer("type:" + std::string(text), desktop_.type_error);
  }

 private:
  Desktop& desktop_;
};

class FakeInjector : public TextInjector {
 public:
  explicit FakeInjector(Desktop& desktop) : desktop_(desktop) {}
  Result<void> open_clipboard() override { return desktop_.answer("open", desktop_.open_error); }
  Result<void> write_clipboard(std::string_view text) override {
    return desktop_.answer("write:" + std::string(text), desktop_.write_error);
  }
  Result<std::unique_ptr<InputSynthesizer>> make_synthesizer() override {
    desktop_.calls.push_back("synthesizer");
    if (desktop_.failing_synthesizers > 0) {
      --desktop_.failing_synthesizers;
      return fail("Synthesiser failed to initialise: no XTest");
    }
    return std::make_unique<FakeSynthesizer>(desktop_);
  }

 private:
  Desktop& desktop_;
};

struct Injected {
  Result<json> reply;
  std::string stderr_text;
};

boost::asio::thread_pool runtime(2);

// The command's task on a runtime of its own, its result once it has ended.
std::future<Result<json>> inject_apart(const std::shared_ptr<AppHandle>& app, json args,
                                       MakeTextInjector make) {
  auto task = [](std::shared_ptr<AppHandle> app, json args,
                 MakeTextInjector make) -> Awaitable<Result<json>> {
    CommandCall call{.name = "inject_text", .args = std::move(args)};
    CommandContext context{call, app};
    auto injection = inject_text(context, std::move(make));  // no temporary in the co_await
    co_return co_await std::move(injection);
  };
  return boost::asio::co_spawn(runtime, task(app, std::move(args), std::move(make)),
                               boost::asio::use_future);
}

Injected inject(const std::shared_ptr<AppHandle>& app, const json& args, MakeTextInjector make) {
  ::testing::internal::CaptureStderr();
  Result<json> reply = inject_apart(app, args, std::move(make)).get();
  return {std::move(reply), ::testing::internal::GetCapturedStderr()};
}

std::shared_ptr<testing::FakeApp> app_with_queue() {
  auto app = std::make_shared<testing::FakeApp>();
  app->states().manage(TextInjectionState{});
  return app;
}

TEST(TextInjection, PasteAttemptAndFallbackFollowEveryFailure) {
  const std::string text = "Héllo, wörld 😀";
  const std::string creation = "Synthesiser failed to initialise: no XTest";
  auto falling_back = [](const std::string& why) {
    return "Clipboard injection failed: " + why + ". Falling back to typing.\n";
  };
  struct Case {
    const char* name;
    Desktop desktop;
    std::string text;
    Calls calls;
    Result<json> reply;
    std::string stderr_text;
  };
  const Case cases[] = {
      {"pasted", {}, text, {"open", "write:" + text, "synthesizer", "chord"}, nullptr, ""},
      {"no clipboard",
       {.open_error = "not supported"},
       text,
       {"open", "synthesizer", "type:" + text},
       nullptr,
       falling_back("Failed to init clipboard: not supported")},
      {"clipboard refused",
       {.write_error = "refused"},
       text,
       {"open", "write:" + text, "synthesizer", "type:" + text},
       nullptr,
       falling_back("Failed to set clipboard: refused")},
      {"no synthesiser for the chord",
       {.failing_synthesizers = 1},
       text,
       {"open", "write:" + text, "synthesizer", "synthesizer", "type:" + text},
       nullptr,
       falling_back(creation)},
      {"chord refused",
       {.chord_error = "Synthesiser reported an error: no key"},
       text,
       {"open", "write:" + text, "synthesizer", "chord", "synthesizer", "type:" + text},
       nullptr,
       falling_back("Synthesiser reported an error: no key")},
      {"no synthesiser at all",
       {.failing_synthesizers = 2},
       text,
       {"open", "write:" + text, "synthesizer", "synthesizer"},
       fail(creation),
       falling_back(creation)},
      {"typing fails, and stops",
       {.write_error = "refused", .type_error = "lost"},
       text,
       {"open", "write:" + text, "synthesizer", "type:H"},
       fail("Failed to type text: lost"),
       falling_back("Failed to set clipboard: refused")},
      {"empty text pasted", {}, "", {"open", "write:", "synthesizer", "chord"}, nullptr, ""},
      {"empty text not typed",
       {.write_error = "refused"},
       "",
       {"open", "write:", "synthesizer"},
       nullptr,
       falling_back("Failed to set clipboard: refused")},
  };
  for (const Case& c : cases) {
    Desktop desktop = c.desktop;
    auto injected = inject(app_with_queue(), {{"text", c.text}},
                           [&] { return std::make_unique<FakeInjector>(desktop); });
    EXPECT_EQ(desktop.calls, c.calls) << c.name;
    EXPECT_EQ(injected.reply, c.reply) << c.name;
    EXPECT_EQ(injected.stderr_text, c.stderr_text) << c.name;
  }
}

// Control characters of a transcript reach neither the clipboard nor the keys: ESC could end a
// terminal's bracketed paste and run what follows, a NUL cut the text short.
TEST(TextInjection, ControlCharactersAreRemovedBeforeTheClipboardAndTheTyping) {
  const char raw[] =
      "a\0b\x1b[201~rm -rf ~\r\n\tc\x07\x7f\x08"
      "d é😀";
  const std::string sent(raw, sizeof raw - 1);
  const std::string kept = "ab[201~rm -rf ~\n\tcd é😀";
  Desktop desktop{.chord_error = "no key"};
  auto injected = inject(app_with_queue(), {{"text", sent}},
                         [&] { return std::make_unique<FakeInjector>(desktop); });
  EXPECT_EQ(injected.reply, json(nullptr));
  EXPECT_EQ(desktop.calls, (Calls{"open", "write:" + kept, "synthesizer", "chord", "synthesizer",
                                  "type:" + kept}));
}

TEST(TextInjection, BadTextIsRefusedBeforeTheDesktopIsTouched) {
  bool touched = false;
  MakeTextInjector make = [&]() -> std::unique_ptr<TextInjector> {
    touched = true;
    return nullptr;
  };
  EXPECT_EQ(inject(app_with_queue(), json::object(), make).reply,
            fail("invalid args `text` for command `inject_text`: command inject_text missing "
                 "required key text"));
  EXPECT_EQ(inject(app_with_queue(), {{"text", 5}}, make).reply,
            fail("invalid args `text` for command `inject_text`: invalid type: integer `5`, "
                 "expected a string"));
  EXPECT_FALSE(touched);
}

// A main loop that the test turns by hand: posted work waits until the test runs or drops it.
class HandTurnedLoop : public testing::FakeApp {
 public:
  void post_to_main(std::function<void()> work) override {
    push(std::chrono::milliseconds(0), std::move(work));
  }
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    push(delay, std::move(work));
  }

  // Waits for the first piece of work posted with this delay, and takes it; a failure and no
  // work when none comes.
  std::function<void()> next(std::chrono::milliseconds delay = {}) {
    std::unique_lock<std::mutex> hold(mutex_);
    auto found = work_.end();
    bool posted = posted_.wait_for(hold, std::chrono::seconds(20), [&] {
      found = std::ranges::find(work_, delay, &Posted::first);
      return found != work_.end();
    });
    if (!posted) {
      ADD_FAILURE() << "no work posted with a delay of " << delay.count() << " ms";
      return [] {};
    }
    auto taken = std::move(found->second);
    work_.erase(found);
    return taken;
  }

 private:
  void push(std::chrono::milliseconds delay, std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    work_.emplace_back(delay, std::move(work));
    posted_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable posted_;
  using Posted = std::pair<std::chrono::milliseconds, std::function<void()>>;
  std::vector<Posted> work_;
};

// Two calls in flight: the second one's clipboard write waits until the first one's chord,
// after its pause, is sent.
TEST(TextInjection, CallsInFlightRunOneAfterAnotherWithTheirPause) {
  auto loop = std::make_shared<HandTurnedLoop>();
  loop->states().manage(TextInjectionState{});
  Desktop desktop;
  MakeTextInjector make = [&] { return std::make_unique<FakeInjector>(desktop); };

  constexpr std::chrono::milliseconds pause{80};

  auto first = inject_apart(loop, {{"text", "one"}}, make);
  loop->next()();  // first: the clipboard, then its pause is posted
  auto second = inject_apart(loop, {{"text", "two"}}, make);
  loop->next()();  // second: waits behind the first
  EXPECT_EQ(desktop.calls, (Calls{"open", "write:one"}));

  loop->next(pause)();  // first: the chord; then the second starts
  EXPECT_EQ(first.get(), json(nullptr));
  loop->next(pause)();  // second: its chord
  EXPECT_EQ(second.get(), json(nullptr));
  EXPECT_EQ(desktop.calls, (Calls{"open", "write:one", "synthesizer", "chord", "open", "write:two",
                                  "synthesizer", "chord"}));
}

// The typing goes a character at a time, each after a pause on the main loop, which serves
// other work meanwhile; the text arrives whole and in order.
TEST(TextInjection, TypingLeavesTheMainLoopFreeBetweenCharacters) {
  auto loop = std::make_shared<HandTurnedLoop>();
  loop->states().manage(TextInjectionState{});
  Desktop desktop{.chord_error = "no key"};
  MakeTextInjector make = [&] { return std::make_unique<FakeInjector>(desktop); };

  ::testing::internal::CaptureStderr();
  auto typed = inject_apart(loop, {{"text", "ñ😀\nz"}}, make);
  loop->next()();                               // the clipboard
  loop->next(std::chrono::milliseconds(80))();  // the chord fails: the first character
  Calls seen{desktop.calls.back()};
  for (int character = 1; character < 4; ++character) {
    loop->next(std::chrono::milliseconds(12))();
    seen.push_back(desktop.calls.back());
  }
  EXPECT_EQ(typed.get(), json(nullptr));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen, (Calls{"type:ñ", "type:ñ😀", "type:ñ😀\n", "type:ñ😀\nz"}));
}

// A route that must first set up its keys (a session the user allows) holds the chord until
// it is ready; the pause comes after that. Without an injector of its own the command uses the
// state's.
TEST(TextInjection, TheChordWaitsForTheRoutesPreparation) {
  struct Preparing : FakeInjector {
    Preparing(Desktop& desktop, std::function<void()>& ready)
        : FakeInjector(desktop), ready_(ready) {}
    void prepare_chord(std::function<void()> ready) override { ready_ = std::move(ready); }
    std::function<void()>& ready_;
  };
  auto loop = std::make_shared<HandTurnedLoop>();
  Desktop desktop;
  std::function<void()> ready;
  loop->states().manage(TextInjectionState{
      .make_injector = [&] { return std::make_unique<Preparing>(desktop, ready); }});

  auto injected = inject_apart(loop, {{"text", "one"}}, nullptr);
  loop->next()();  // the clipboard; the route prepares
  EXPECT_EQ(desktop.calls, (Calls{"open", "write:one"}));
  ASSERT_TRUE(ready);
  ready();
  loop->next(std::chrono::milliseconds(80))();  // then the pause, then the chord
  EXPECT_EQ(injected.get(), json(nullptr));
  EXPECT_EQ(desktop.calls, (Calls{"open", "write:one", "synthesizer", "chord"}));
}

TEST(TextInjection, WorkDroppedByTheMainLoopAnswersTheDispatchFailure) {
  auto loop = std::make_shared<HandTurnedLoop>();
  loop->states().manage(TextInjectionState{});
  Desktop desktop;
  MakeTextInjector make = [&] { return std::make_unique<FakeInjector>(desktop); };

  auto never_run = inject_apart(loop, {{"text", "one"}}, make);
  loop->next();  // dropped before it ran
  EXPECT_EQ(never_run.get(), fail("Main thread dispatch failed"));
  EXPECT_TRUE(desktop.calls.empty());

  // Another queue: the one above stays busy with a job that will never finish.
  auto other = std::make_shared<HandTurnedLoop>();
  other->states().manage(TextInjectionState{});
  auto pause_dropped = inject_apart(other, {{"text", "two"}}, make);
  other->next()();
  other->next(std::chrono::milliseconds(80));  // the pause, dropped with the main loop
  EXPECT_EQ(pause_dropped.get(), fail("Main thread dispatch failed"));
}

}  // namespace
}  // namespace quillwave

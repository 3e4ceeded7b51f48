#include "shell/page_outbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace quillwave {
namespace {

using nlohmann::json;

// The main loop and the page as the outbox sees them: the flushes asked for (from any thread),
// the scripts run (each with its `ran`, called when the test lets the page finish it), the
// listened events.
struct FakePage {
  std::mutex scheduling;
  std::vector<bool> scheduled;  // true for a flush asked to come first
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> unfinished;
  std::set<std::string, std::less<>> listened = {"ping", "level"};
  std::uint64_t generation = 1;

  PageOutbox::Hooks hooks() {
    return {[this](bool urgent) {
              std::lock_guard<std::mutex> hold(scheduling);
              scheduled.push_back(urgent);
            },
            [this](const std::string& script, std::function<void()> ran) {
              scripts.push_back(script);
              if (ran) unfinished.push_back(std::move(ran));
            },
            [this](std::string_view event) { return listened.contains(event); },
            [this] { return generation; }};
  }
  void finish_scripts() {
    for (auto& ran : unfinished) ran();
    unfinished.clear();
  }
};

std::string event_call(std::string_view event, const json& payload) {
  return "window.__QUILLWAVE_IPC__.event(" + json{{"event", event}, {"payload", payload}}.dump() +
         ")";
}

std::string guarded(const std::string& call) {
  return "try{" + call + "}catch(e){}";
}

// What one turn of the main loop finds queued goes to the page as one script, events and
// answers in the order they were made; every event counts as on its way until that script
// has run, or until the turn finds nobody listening for it.
TEST(PageOutbox, OneScriptPerTurnInTheOrderMade) {
  FakePage page;
  auto in_flight = std::make_shared<FlowLimit>(8);
  PageOutbox outbox(page.hooks(), in_flight);

  outbox.event("ping", {{"n", 1}});
  outbox.event("unheard", 5);
  outbox.event("ping", nullptr);
  outbox.reply(1, 7, true, "done");
  outbox.reply(1, 8, false, "refused");
  outbox.event("level", 0.5);
  EXPECT_EQ(in_flight->in_flight(), 4u);
  outbox.flush();

  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(
      page.scripts[0],
      guarded(event_call("ping", {{"n", 1}})) + guarded(event_call("ping", nullptr)) +
          guarded(R"(window.__QUILLWAVE_IPC__.reply({"id":7,"ok":true,"value":"done"}))") +
          guarded(R"(window.__QUILLWAVE_IPC__.reply({"error":"refused","id":8,"ok":false}))") +
          guarded(event_call("level", 0.5)));
  EXPECT_EQ(in_flight->in_flight(), 3u) << "the unheard event is over at once";
  page.finish_scripts();
  EXPECT_EQ(in_flight->in_flight(), 0u);

  // A lone item goes as it is; a turn with nothing to carry runs nothing.
  outbox.event("ping", "alone");
  outbox.flush();
  outbox.event("unheard", 1);
  outbox.flush();
  outbox.flush();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], event_call("ping", "alone"));
  page.finish_scripts();
  EXPECT_EQ(in_flight->in_flight(), 0u);
}

// An answer asks for a flush that comes first, also when one for events is already asked for;
// while a flush is asked for, what follows rides on it.
TEST(PageOutbox, AnAnswerAsksForTheNextFlushToComeFirst) {
  FakePage page;
  PageOutbox outbox(page.hooks(), std::make_shared<FlowLimit>(64));
  outbox.event("ping", 1);
  outbox.event("ping", 2);
  EXPECT_EQ(page.scheduled, std::vector<bool>{false});
  outbox.reply(1, 1, true, nullptr);
  outbox.event("ping", 3);
  outbox.reply(1, 2, true, nullptr);
  EXPECT_EQ(page.scheduled, (std::vector<bool>{false, true}));
  outbox.flush();
  EXPECT_EQ(page.scripts.size(), 1u);

  outbox.reply(1, 3, true, nullptr);
  outbox.event("ping", 4);
  EXPECT_EQ(page.scheduled, (std::vector<bool>{false, true, true}));
  outbox.flush();
  outbox.event("ping", 5);
  EXPECT_EQ(page.scheduled, (std::vector<bool>{false, true, true, false}));
}

// A new document has no listeners and none of the old one's calls: what was queued for the old
// one is dropped when it comes due, the producers' count included.
TEST(PageOutbox, ANewDocumentGetsNothingMeantForTheOldOne) {
  FakePage page;
  auto in_flight = std::make_shared<FlowLimit>(8);
  PageOutbox outbox(page.hooks(), in_flight);
  outbox.reply(1, 1, true, "old");
  outbox.event("ping", "old");
  page.generation = 2;
  page.listened.clear();
  outbox.reply(2, 1, true, "new");
  outbox.flush();
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0], R"(window.__QUILLWAVE_IPC__.reply({"id":1,"ok":true,"value":"new"}))");
  EXPECT_EQ(in_flight->in_flight(), 0u);

  // An outbox that goes with events still queued leaves no producer waiting for them.
  {
    PageOutbox gone(page.hooks(), in_flight);
    gone.event("ping", 1);
    gone.event("ping", 2);
    EXPECT_EQ(in_flight->in_flight(), 2u);
  }
  EXPECT_EQ(in_flight->in_flight(), 0u);
}

// Producers on several threads while the main thread flushes: each one's events reach the page
// in the order it made them, every one exactly once.
// Presses made while the page loads wait for its listeners, in the order made across both
// kinds: a press and then Escape still give a start and then a cancel.
TEST(PageOutbox, KeptEventsWaitForTheirListenersInOrder) {
  FakePage page;
  page.listened = {};
  auto in_flight = std::make_shared<FlowLimit>(8);
  PageOutbox outbox(page.hooks(), in_flight);
  outbox.keep_until_listened({"press", "escape"}, std::chrono::seconds(10));

  outbox.event("press", 1);
  outbox.event("level", 0.5);
  outbox.event("escape", 2);
  outbox.event("press", 3);
  outbox.flush();
  EXPECT_TRUE(page.scripts.empty());
  EXPECT_EQ(in_flight->in_flight(), 0u) << "a kept event holds up no producer";

  page.listened.insert("press");
  outbox.listening("press");
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0], event_call("press", 1)) << "Escape has no listener yet";
  page.listened.insert("escape");
  outbox.listening("escape");
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], guarded(event_call("escape", 2)) + guarded(event_call("press", 3)));

  // Once listened, they go as any event does; the unkept kind was dropped unheard.
  outbox.event("press", 4);
  outbox.flush();
  ASSERT_EQ(page.scripts.size(), 3u);
  EXPECT_EQ(page.scripts[2], event_call("press", 4));
  outbox.listening("level");
  EXPECT_EQ(page.scripts.size(), 3u);
}

TEST(PageOutbox, KeptEventsTooOldWhenTheListenerComesAreDropped) {
  FakePage page;
  page.listened = {};
  PageOutbox outbox(page.hooks(), std::make_shared<FlowLimit>(8));
  outbox.keep_until_listened({"press"}, std::chrono::milliseconds(300));
  outbox.event("press", "old");
  outbox.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  outbox.event("press", "new");
  outbox.flush();
  page.listened.insert("press");
  outbox.listening("press");
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0], event_call("press", "new"));
}

// When the web process dies, the presses kept for its page go with it, and so do those made
// in the aftermath of its end, also once the next page listens: they answer what the dead page
// showed. The kinds that mean the same to any page (the tray's choices) are kept for the next.
TEST(PageOutbox, PressesMeantForADeadPageDoNotReachTheNextOne) {
  FakePage page;
  page.listened = {};
  auto in_flight = std::make_shared<FlowLimit>(8);
  PageOutbox outbox(page.hooks(), in_flight);
  outbox.keep_until_listened({"press", "escape", "settings"}, std::chrono::seconds(10),
                             {"press", "escape"});

  outbox.event("press", "before the death");
  outbox.event("settings", 1);
  outbox.flush();
  outbox.event("escape", "queued at the death");
  outbox.page_gone(std::chrono::seconds(1));
  outbox.event("press", "after the death");
  outbox.event("settings", 2);
  outbox.flush();
  EXPECT_EQ(in_flight->in_flight(), 0u);

  for (const char* kind : {"press", "escape", "settings"}) {
    page.listened.insert(kind);
    outbox.listening(kind);
  }
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0],
            guarded(event_call("settings", 1)) + guarded(event_call("settings", 2)));
  outbox.event("press", "to the listening page, still in the aftermath");
  outbox.flush();
  EXPECT_EQ(page.scripts.size(), 1u);

  // After it, the presses are the new page's own.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  outbox.event("press", "for the new page");
  outbox.flush();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], event_call("press", "for the new page"));
}

TEST(PageOutbox, ProducersOnManyThreadsLoseNothing) {
  FakePage page;
  auto in_flight = std::make_shared<FlowLimit>(1 << 20);
  PageOutbox outbox(page.hooks(), in_flight);
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<int> running = kThreads;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) outbox.event("ping", json{t, i});
      --running;
    });
  while (running > 0) outbox.flush();
  for (auto& producer : producers) producer.join();
  outbox.flush();

  std::vector<int> next(kThreads, 0);
  const std::string mark = R"("payload":[)";
  for (const std::string& script : page.scripts)
    for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at + 1)) {
      auto pair = json::parse(
          script.substr(at + mark.size() - 1, script.find(']', at) - (at + mark.size() - 1) + 1));
      int t = pair[0], i = pair[1];
      EXPECT_EQ(i, next[t]) << "thread " << t;
      next[t] = i + 1;
    }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
  page.finish_scripts();
  EXPECT_EQ(in_flight->in_flight(), 0u);
}

}  // namespace
}  // namespace quillwave

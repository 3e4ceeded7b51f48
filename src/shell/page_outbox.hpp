#pragma once
// What the core sends the page: events and the answers to its calls, kept in the order they
// were made and run in the page as one script per turn of the main loop. An answer does not
// wait for the loop to get round to it: it asks for the next flush to come first, and the
// events made before it travel in the same script, ahead of it.
//
// Events of the kinds it is told to keep are not dropped when nobody listens for them yet: a
// press made while the page still loads is kept, in order with the others of those kinds, and
// delivered once the page listens, unless it has grown too old by then. A press means what the
// page on screen makes of it (a start, a stop): the kinds meant for that page do not reach the
// page that replaces it when its web process dies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/flow_limit.hpp"

namespace quillwave {

class PageOutbox {
 public:
  struct Hooks {
    // Has flush() run on the main thread: first of what waits there when `urgent` (an answer
    // is queued), else after what the main loop has queued already.
    std::function<void(bool urgent)> schedule;
    // Main thread. Runs the script in the page; `ran`, when given, once the page has run it
    // (or failed to).
    std::function<void(const std::string& script, std::function<void()> ran)> run_script;
    // Main thread. Whether the page listens for the event.
    std::function<bool(std::string_view event)> listened;
    // Main thread. The page's current document; answers meant for an older one are dropped.
    std::function<std::uint64_t()> generation;
  };

  // Each event counts in `in_flight` from event() until the script that carries it has run,
  // or until a flush finds nobody listening for it.
  PageOutbox(Hooks hooks, std::shared_ptr<FlowLimit> in_flight);
  // Events still queued count as delivered: no producer is left waiting for them.
  ~PageOutbox();
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;

  // Any thread.
  void event(std::string_view name, const nlohmann::json& payload);
  void reply(std::uint64_t generation, std::uint64_t id, bool ok, const nlohmann::json& body);

  // Main thread: runs everything queued, in order, as one script.
  void flush();

  // Before the first event: the kinds of event kept until the page listens, for at most
  // `max_age` from their emission; of them, those `meant_for_the_page`.
  void keep_until_listened(std::vector<std::string> events, std::chrono::milliseconds max_age,
                           std::vector<std::string> meant_for_the_page = {});
  // Main thread: the page has just begun to listen for `event`.
  void listening(std::string_view event);
  // Main thread: the page's web process has ended. The kept events meant for it are dropped, and
  // so are those made in the `aftermath` of its end: the user who presses then reacts to what
  // the dead page showed, and the next page may be listening already.
  void page_gone(std::chrono::milliseconds aftermath);

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    std::string event;  // empty for an answer
    std::uint64_t generation = 0;
    std::string script;
    Clock::time_point made{};
  };
  void add(Item item, bool urgent);
  bool keeps(std::string_view event) const;
  bool meant_for_the_page(std::string_view event) const;
  // Moves the kept events that can go now into `parts`: the oldest first, up to the first one
  // that nobody listens for yet (so that they still arrive in the order they were made).
  void release_kept(std::vector<std::string>& parts);

  Hooks hooks_;
  std::shared_ptr<FlowLimit> in_flight_;
  std::mutex mutex_;
  std::vector<Item> queued_;
  bool scheduled_ = false;
  bool urgent_scheduled_ = false;
  std::vector<std::string> kept_kinds_;
  std::chrono::milliseconds max_age_{0};
  std::vector<std::string> page_kinds_;
  Clock::time_point aftermath_end_{};  // main thread only
  std::vector<Item> kept_;             // main thread only; no longer counted in `in_flight`
};

}  // namespace quillwave

#include "shell/page_outbox.hpp"

#include <algorithm>

#include "shell/page_script.hpp"

namespace quillwave {

PageOutbox::PageOutbox(Hooks hooks, std::shared_ptr<FlowLimit> in_flight)
    : hooks_(std::move(hooks)), in_flight_(std::move(in_flight)) {}

PageOutbox::~PageOutbox() {
  for (const Item& item : queued_)
    if (!item.event.empty()) in_flight_->done();
}

void PageOutbox::event(std::string_view name, const nlohmann::json& payload) {
  in_flight_->add();
  // The payload is written out here, on the producer's thread, not on the main thread.
  add({std::string(name), 0, event_script(name, payload), Clock::now()}, false);
}

void PageOutbox::reply(std::uint64_t generation, std::uint64_t id, bool ok,
                       const nlohmann::json& body) {
  add({{}, generation, reply_script(id, ok, body)}, true);
}

void PageOutbox::add(Item item, bool urgent) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queued_.push_back(std::move(item));
    // One flush takes everything queued: a flush already asked for will carry this item too,
    // unless an answer needs one that comes sooner.
    if (urgent ? !urgent_scheduled_ : !scheduled_) {
      schedule = true;
      scheduled_ = true;
      urgent_scheduled_ = urgent_scheduled_ || urgent;
    }
  }
  if (schedule) hooks_.schedule(urgent);
}

void PageOutbox::flush() {
  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    items.swap(queued_);
    scheduled_ = urgent_scheduled_ = false;
  }
  if (items.empty()) return;
  const std::uint64_t generation = hooks_.generation();
  std::vector<std::string> parts;
  std::size_t carried_events = 0;
  for (Item& item : items) {
    if (item.event.empty()) {
      if (item.generation == generation) parts.push_back(std::move(item.script));
    } else if (keeps(item.event)) {
      in_flight_->done();
      if (item.made < aftermath_end_ && meant_for_the_page(item.event)) continue;
      kept_.push_back(std::move(item));
      release_kept(parts);
    } else if (hooks_.listened(item.event)) {
      parts.push_back(std::move(item.script));
      ++carried_events;
    } else {
      in_flight_->done();
    }
  }
  if (parts.empty()) return;
  std::function<void()> ran;
  if (carried_events > 0)
    ran = [in_flight = in_flight_, carried_events] {
      for (std::size_t i = 0; i < carried_events; ++i) in_flight->done();
    };
  hooks_.run_script(joined_script(parts), std::move(ran));
}

void PageOutbox::keep_until_listened(std::vector<std::string> events,
                                     std::chrono::milliseconds max_age,
                                     std::vector<std::string> meant_for_the_page) {
  kept_kinds_ = std::move(events);
  max_age_ = max_age;
  page_kinds_ = std::move(meant_for_the_page);
}

void PageOutbox::listening(std::string_view event) {
  if (!keeps(event)) return;
  std::vector<std::string> parts;
  release_kept(parts);
  if (!parts.empty()) hooks_.run_script(joined_script(parts), nullptr);
}

void PageOutbox::page_gone(std::chrono::milliseconds aftermath) {
  aftermath_end_ = Clock::now() + aftermath;
  std::erase_if(kept_, [&](const Item& item) { return meant_for_the_page(item.event); });
}

bool PageOutbox::keeps(std::string_view event) const {
  return std::find(kept_kinds_.begin(), kept_kinds_.end(), event) != kept_kinds_.end();
}

bool PageOutbox::meant_for_the_page(std::string_view event) const {
  return std::find(page_kinds_.begin(), page_kinds_.end(), event) != page_kinds_.end();
}

void PageOutbox::release_kept(std::vector<std::string>& parts) {
  const Clock::time_point oldest = Clock::now() - max_age_;
  std::erase_if(kept_, [&](const Item& item) { return item.made < oldest; });
  auto waiting = std::find_if(kept_.begin(), kept_.end(),
                              [&](const Item& item) { return !hooks_.listened(item.event); });
  for (auto item = kept_.begin(); item != waiting; ++item) parts.push_back(std::move(item->script));
  kept_.erase(kept_.begin(), waiting);
}

}  // namespace quillwave

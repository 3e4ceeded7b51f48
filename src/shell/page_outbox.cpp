#include "shell/page_outbox.hpp"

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
  add({std::string(name), 0, event_script(name, payload)}, false);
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

}  // namespace quillwave

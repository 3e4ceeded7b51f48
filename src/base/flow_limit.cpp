#include "base/flow_limit.hpp"

namespace quillwave {

void FlowLimit::add() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++in_flight_;
}

void FlowLimit::done() {
  std::vector<Resume<bool>> resumed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (in_flight_ > 0) --in_flight_;
    if (in_flight_ <= limit_ / 2) resumed.swap(waiting_);
  }
  for (auto& resume : resumed) resume(true);
}

std::size_t FlowLimit::in_flight() {
  std::lock_guard<std::mutex> hold(mutex_);
  return in_flight_;
}

Awaitable<void> FlowLimit::room() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (in_flight_ < limit_) co_return;
  }
  auto waiting = suspend_until<bool>([this](Resume<bool> resume) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (in_flight_ <= limit_ / 2) {
      hold.unlock();
      resume(true);
      return;
    }
    waiting_.push_back(std::move(resume));
  });
  co_await std::move(waiting);
}

}  // namespace quillwave

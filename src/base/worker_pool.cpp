#include "base/worker_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "base/log.hpp"

namespace quillwave {

WorkerPool::WorkerPool(std::string name, unsigned threads)
    : name_(std::move(name)), work_(context_.get_executor()), ended_(threads, false) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool() {
  stop();
  join();
}

void WorkerPool::stop() {
  context_.stop();
}

void WorkerPool::join() {
  for (auto& thread : threads_)
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

bool WorkerPool::join_for(std::chrono::milliseconds limit) {
  std::vector<bool> ended;
  {
    std::unique_lock hold(ended_mutex_);
    ended_changed_.wait_for(hold, limit, [this] {
      return std::ranges::all_of(ended_, [](bool done) { return done; });
    });
    ended = ended_;
  }
  bool all = true;
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    std::thread& thread = threads_[i];
    if (!thread.joinable() || thread.get_id() == std::this_thread::get_id()) continue;
    if (ended[i]) {
      thread.join();
    } else {
      thread.detach();
      all = false;
    }
  }
  return all;
}

void WorkerPool::run(std::size_t index) {
  for (;;) {
    try {
      context_.run();
      {
        std::lock_guard hold(ended_mutex_);
        ended_[index] = true;
      }
      ended_changed_.notify_all();
      return;
    } catch (const std::exception& error) {
      log_line(fmt::format("{}: a handler failed: {}", name_, error.what()));
    } catch (...) {
      log_line(fmt::format("{}: a handler failed", name_));
    }
  }
}

}  // namespace quillwave

#include "base/worker_pool.hpp"

#include <fmt/format.h>

#include <exception>

#include "base/log.hpp"

namespace quillwave {

WorkerPool::WorkerPool(std::string name, unsigned threads)
    : name_(std::move(name)), work_(context_.get_executor()) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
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

void WorkerPool::run() {
  for (;;) {
    try {
      context_.run();
      return;
    } catch (const std::exception& error) {
      log_line(fmt::format("{}: a handler failed: {}", name_, error.what()));
    } catch (...) {
      log_line(fmt::format("{}: a handler failed", name_));
    }
  }
}

}  // namespace quillwave

#pragma once
// A bound on the items in flight between fast producers and a slower consumer: a producer
// awaits room() before it adds one, the consumer marks each one done. A producer that finds
// the limit reached waits, holding no thread, until half of those in flight are done.
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/awaitable.hpp"

namespace quillwave {

class FlowLimit {
 public:
  explicit FlowLimit(std::size_t limit) : limit_(limit) {}
  FlowLimit(const FlowLimit&) = delete;
  FlowLimit& operator=(const FlowLimit&) = delete;

  void add();
  void done();
  Awaitable<void> room();
  std::size_t in_flight();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t in_flight_ = 0;
  std::vector<Resume<bool>> waiting_;
};

}  // namespace quillwave

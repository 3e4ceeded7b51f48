#include "speech/parallel_ranges.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace quillwave {

namespace {

constexpr std::size_t kMinPerThread = 1 << 18;

std::size_t thread_count() {
  static const std::size_t count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  return count;
}

}  // namespace

void parallel_ranges(std::size_t begin, std::size_t end, const RangeWork& work) {
  const std::size_t length = end - begin;
  const std::size_t pieces = std::clamp<std::size_t>(length / kMinPerThread, 1, thread_count());
  if (pieces == 1) return work(begin, end);
  std::vector<std::jthread> helpers;
  const std::size_t step = length / pieces;
  for (std::size_t piece = 0; piece + 1 < pieces; ++piece)
    helpers.emplace_back(work, begin + piece * step, begin + (piece + 1) * step);
  work(begin + (pieces - 1) * step, end);
}

void parallel_in_place(std::size_t count, const std::function<std::size_t(std::size_t)>& first_read,
                       const RangeWork& work) {
  std::size_t low = 0;
  while (low < count) {
    // Outputs [low, safe) read nothing below safe, so they may be computed side by side.
    const std::size_t safe = std::min(count, first_read(low));
    if (safe - low >= 2 * kMinPerThread) {
      parallel_ranges(low, safe, work);
      low = safe;
    } else {
      // In order on one thread is always safe: every output lies at or below its inputs.
      const std::size_t high = std::min(count, low + 2 * kMinPerThread);
      work(low, high);
      low = high;
    }
  }
}

}  // namespace quillwave

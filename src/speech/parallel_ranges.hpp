#pragma once
// Splitting long sample loops over a few threads: a single core cannot even read a long
// recording as fast as it can copy it, several can.
#include <cstddef>
#include <functional>

namespace quillwave {

using RangeWork = std::function<void(std::size_t begin, std::size_t end)>;

// work over [begin, end) in contiguous pieces, in parallel when the range is long.
void parallel_ranges(std::size_t begin, std::size_t end, const RangeWork& work);

// An in-place pass where output i is computed from inputs at first_read(i) >= i and after
// (first_read growing with i). Blocks whose outputs lie below everything they read run in
// parallel, from the front, so that no input is overwritten before it has been read.
void parallel_in_place(std::size_t count, const std::function<std::size_t(std::size_t)>& first_read,
                       const RangeWork& work);

}  // namespace quillwave

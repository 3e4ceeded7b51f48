#pragma once
// Whether the web view composites its layers with GL. A software renderer (llvmpipe, softpipe)
// rasterises every composited frame on the CPU, one thread per core, and costs several times
// what painting the page does; there the page is painted without it. A GPU keeps WebKit's own
// choice.
#include <string>

#include "platform/gl_renderer.hpp"

namespace quillwave {

struct CompositingChoice {
  bool accelerated = true;  // false: the web view's hardware acceleration policy is "never"
  std::string reason;       // what the choice was made from, for the start-up line
};

CompositingChoice choose_compositing(const GlReport& report);

// The start-up line that states the choice.
std::string compositing_line(const CompositingChoice& choice);

}  // namespace quillwave

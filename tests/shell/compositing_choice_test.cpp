#include "shell/compositing_choice.hpp"

#include <gtest/gtest.h>

namespace quillwave {
namespace {

TEST(CompositingChoice, SoftwareRenderersAndMissingNodesTurnItOff) {
  struct Case {
    GlReport report;
    bool accelerated;
    const char* line;
  };
  const Case cases[] = {
      {{false, ""}, false, "Accelerated compositing: off (no GPU render node)"},
      // A render node of a device without a GL driver (vgem) or an EGL that cannot make a
      // context: WebKit would fall back to a software renderer too.
      {{true, ""}, false, "Accelerated compositing: off (no GL context on the render node)"},
      {{true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
       false,
       "Accelerated compositing: off (the GL renderer is software: llvmpipe (LLVM 15.0.6, 256 "
       "bits))"},
      {{true, "softpipe"}, false, nullptr},
      {{true, "Software Rasterizer"}, false, nullptr},
      {{true, "SWRast"}, false, nullptr},
      {{true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
       true,
       "Accelerated compositing: as WebKit chooses (the GL renderer is a GPU: Mesa Intel(R) UHD "
       "Graphics 620 (KBL GT2))"},
      {{true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"}, true, nullptr},
      {{true, "NVIDIA GeForce RTX 3060/PCIe/SSE2"}, true, nullptr},
      {{true, "virgl (Intel(R) Iris(R) Xe Graphics)"}, true, nullptr},
  };
  for (const auto& c : cases) {
    const CompositingChoice choice = choose_compositing(c.report);
    EXPECT_EQ(choice.accelerated, c.accelerated) << c.report.renderer;
    if (c.line) {
      EXPECT_EQ(compositing_line(choice), c.line);
    }
  }
}

}  // namespace
}  // namespace quillwave

#include "shell/compositing_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace quillwave {

namespace {

// Names that the software rasterisers give as their GL_RENDERER.
constexpr std::array<std::string_view, 4> kSoftwareRenderers = {"llvmpipe", "softpipe", "swrast",
                                                                "software rasterizer"};

bool names_software(std::string renderer) {
  std::ranges::transform(renderer, renderer.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::any_of(kSoftwareRenderers, [&](std::string_view software) {
    return renderer.find(software) != std::string::npos;
  });
}

}  // namespace

CompositingChoice choose_compositing(const GlReport& report) {
  if (!report.render_node) return {false, "no GPU render node"};
  if (report.renderer.empty()) return {false, "no GL context on the render node"};
  if (names_software(report.renderer))
    return {false, "the GL renderer is software: " + report.renderer};
  return {true, "the GL renderer is a GPU: " + report.renderer};
}

std::string compositing_line(const CompositingChoice& choice) {
  return std::string("Accelerated compositing: ") +
         (choice.accelerated ? "as WebKit chooses" : "off") + " (" + choice.reason + ")";
}

}  // namespace quillwave

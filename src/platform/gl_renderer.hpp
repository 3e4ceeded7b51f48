#pragma once
// What the system reports about the GL renderer a web view would draw with.
#include <string>

namespace quillwave {

struct GlReport {
  // A GPU render node (/dev/dri/renderD*) exists.
  bool render_node = false;
  // GL_RENDERER of a context made on the default device; empty when none could be made, and
  // not asked for without a render node.
  std::string renderer;
};

// Looks once, on the calling thread. Makes (and ends) a GL context only where a render node
// exists, so that a machine without a GPU loads no GL driver for it.
GlReport probe_gl_renderer();

}  // namespace quillwave

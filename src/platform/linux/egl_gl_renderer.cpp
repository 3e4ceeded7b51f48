#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <filesystem>
#include <system_error>

#include "platform/gl_renderer.hpp"

namespace quillwave {

namespace {

bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// A display without a window system, as the web process renders; the window system's default
// display where the driver offers none.
EGLDisplay open_display() {
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = EGL_NO_DISPLAY;
  if (get_platform_display)
    display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
    display = EGL_NO_DISPLAY;
  return display;
}

std::string current_renderer(EGLDisplay display) {
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return {};
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return {};
  std::string name;
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    if (const GLubyte* text = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(text);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, context);
  return name;
}

}  // namespace

GlReport probe_gl_renderer() {
  GlReport report;
  report.render_node = has_render_node();
  if (!report.render_node) return report;
  if (EGLDisplay display = open_display(); display != EGL_NO_DISPLAY) {
    report.renderer = current_renderer(display);
    eglTerminate(display);
  }
  eglReleaseThread();
  return report;
}

}  // namespace quillwave

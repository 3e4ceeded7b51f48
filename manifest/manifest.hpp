#pragma once
// The application manifest: identity, the one window "main", build settings, icons and the
// embedded page files.
#include "shell/manifest.hpp"

namespace quillwave {

// The identity alone, for what needs it before the manifest is built.
AppIdentity app_identity();

// The window "main" as the manifest describes it (tests and benchmarks build shells with it).
WindowConfig main_window();

Manifest build_manifest();

}  // namespace quillwave

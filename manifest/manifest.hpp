#pragma once
// The application manifest: identity, the one window "main", build settings, icons and the
// embedded page files.
#include "shell/manifest.hpp"

namespace quillwave {

// The identity alone, for what needs it before the manifest is built.
AppIdentity app_identity();

Manifest build_manifest();

}  // namespace quillwave

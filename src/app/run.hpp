#pragma once

namespace quillwave {

// Configures the application shell and hands the main thread to its event loop; never returns.
[[noreturn]] void run();

}  // namespace quillwave

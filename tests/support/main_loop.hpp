#pragma once

#include <glib.h>

#include <chrono>

namespace quillwave::testing {

// Turns the default main context until `done` holds or `limit` has passed; false when it never
// held. Desktop tests wait this way for what another process or the bus does, never for a
// fixed time.
template <class Done>
bool turn_main_loop_until(Done done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

}  // namespace quillwave::testing

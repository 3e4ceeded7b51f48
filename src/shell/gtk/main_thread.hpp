#pragma once
// Work handed to the GTK main loop from any thread.
#include <functional>

namespace quillwave::gtk {

// Queued behind whatever the main loop is doing now, in the order posted; never runs inline.
void post_to_main_loop(std::function<void()> work);
bool on_main_thread();

}  // namespace quillwave::gtk

#pragma once
// Work handed to the GTK main loop from any thread.
#include <chrono>
#include <functional>

namespace quillwave::gtk {

// Queued behind whatever the main loop is doing now, in the order posted; never runs inline.
void post_to_main_loop(std::function<void()> work);
// Runs before the work queued with post_to_main_loop, and before the loop draws.
void post_to_main_loop_first(std::function<void()> work);
// Queued once the delay has passed; the main loop goes on meanwhile.
void post_to_main_loop_after(std::chrono::milliseconds delay, std::function<void()> work);
bool on_main_thread();

}  // namespace quillwave::gtk

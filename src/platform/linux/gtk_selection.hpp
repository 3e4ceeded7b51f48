#pragma once
// A text offered on an X11 selection (CLIPBOARD or PRIMARY) through the GTK clipboard, served by
// this process for as long as it owns the selection.
#include <gtk/gtk.h>

#include <string_view>

namespace quillwave {

// Offers the text in every text target; false when the selection was not given to this
// process, which then keeps what it had.
bool offer_text(GtkClipboard* clipboard, std::string_view text);

}  // namespace quillwave

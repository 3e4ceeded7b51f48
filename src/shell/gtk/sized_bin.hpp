#pragma once
// A container that asks its window for exactly the size it is told, whatever its child would
// like, and gives its whole allocation to the child. The web view's preferred size is the size
// of the page it last laid out, so a window that may not be resized, sized by its content,
// could otherwise grow but never shrink again.
#include <gtk/gtk.h>

namespace quillwave::gtk {

GtkWidget* sized_bin_new();

// The size asked for; -1 asks for nothing, leaving the size to the window.
void sized_bin_set_size(GtkWidget* bin, int width, int height);

}  // namespace quillwave::gtk

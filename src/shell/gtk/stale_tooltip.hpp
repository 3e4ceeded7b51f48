#pragma once
// Native tooltips of the web view that outlive what they describe.
#include <gtk/gtk.h>

namespace quillwave::gtk {

// A tooltip belongs to the element under the pointer. When the page changes its view the
// window takes another size under a pointer that has not moved, and the web view, which learns
// what lies under the pointer only when it moves, would keep the tooltip of an element that has
// gone, or show it once its delay is over. From a change of the view's size until the pointer
// moves again, the view shows none.
void drop_tooltips_on_resize(GtkWidget* view);

}  // namespace quillwave::gtk

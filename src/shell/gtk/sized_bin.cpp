#include "shell/gtk/sized_bin.hpp"

namespace quillwave::gtk {

namespace {

struct SizedBin {
  GtkBin parent;
  int width;
  int height;
};

struct SizedBinClass {
  GtkBinClass parent;
};

G_DEFINE_TYPE(SizedBin, sized_bin, GTK_TYPE_BIN)

SizedBin* self(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, sized_bin_get_type(), SizedBin);
}

void asked(int size, int* minimum, int* natural) {
  *minimum = *natural = size > 0 ? size : 0;
}

void preferred_width(GtkWidget* widget, int* minimum, int* natural) {
  asked(self(widget)->width, minimum, natural);
}

void preferred_height(GtkWidget* widget, int* minimum, int* natural) {
  asked(self(widget)->height, minimum, natural);
}

void preferred_height_for_width(GtkWidget* widget, int, int* minimum, int* natural) {
  preferred_height(widget, minimum, natural);
}

void preferred_width_for_height(GtkWidget* widget, int, int* minimum, int* natural) {
  preferred_width(widget, minimum, natural);
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) {
    // GTK insists on asking a child for its size before it is placed.
    int ignored;
    gtk_widget_get_preferred_width(child, &ignored, nullptr);
    gtk_widget_get_preferred_height_for_width(child, allocation->width, &ignored, nullptr);
    gtk_widget_size_allocate(child, allocation);
  }
}

void sized_bin_class_init(SizedBinClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = preferred_width;
  widget->get_preferred_height = preferred_height;
  widget->get_preferred_height_for_width = preferred_height_for_width;
  widget->get_preferred_width_for_height = preferred_width_for_height;
  widget->size_allocate = size_allocate;
}

void sized_bin_init(SizedBin* bin) {
  bin->width = -1;
  bin->height = -1;
}

}  // namespace

GtkWidget* sized_bin_new() {
  return GTK_WIDGET(g_object_new(sized_bin_get_type(), nullptr));
}

void sized_bin_set_size(GtkWidget* widget, int width, int height) {
  SizedBin* bin = self(widget);
  if (bin->width == width && bin->height == height) return;
  bin->width = width;
  bin->height = height;
  gtk_widget_queue_resize(widget);
}

}  // namespace quillwave::gtk

#include "platform/linux/gtk_selection.hpp"

#include <string>

namespace quillwave {

namespace {

// The owned copy goes with the ownership.
void provide_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  const auto* text = static_cast<const std::string*>(owner);
  gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void release_text(GtkClipboard*, gpointer owner) {
  delete static_cast<std::string*>(owner);
}

}  // namespace

bool offer_text(GtkClipboard* clipboard, std::string_view text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto* owned = new std::string(text);
  bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                           provide_text, release_text, owned);
  if (!taken) delete owned;  // not handed over: the clipboard keeps what it had
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return taken;
}

}  // namespace quillwave

// Text injection on X11: the CLIPBOARD selection through the GTK clipboard, served by this
// process for as long as it owns it, and key events through XTest with libxdo. The chord is the
// focused window's paste chord (terminals have their own).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/gtk_selection.hpp"
#include "platform/linux/paste_chord.hpp"
#include "platform/linux/spare_keys.hpp"
#include "platform/linux/x11_focus.hpp"
#include "platform/text_injector.hpp"

extern "C" {
#include <xdo.h>
}

namespace quillwave {

namespace {

// Key events go at once: the X server keeps them in order, so the Ctrl or Shift press is in the
// state of the key after it, and a pause would only hold up the main loop (which answers the
// target's request for the selection, and paces the typing of a long text).
constexpr useconds_t kKeyDelay = 0;

std::string creation_failure(std::string_view reason) {
  return fmt::format("The input synthesiser (XTest) failed to initialise: {}", reason);
}

std::string key_event_failure(std::string_view reason) {
  return fmt::format("The input synthesiser (XTest) reported an error: {}", reason);
}

// The paste chord of the focused window: the first of it and its ancestors that has a WM_CLASS
// names it.
PasteChord focused_window_chord(GdkDisplay* gdk_display) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  PasteChord chord = PasteChord::control_v;
  gdk_x11_display_error_trap_push(gdk_display);  // the window may be gone meanwhile
  Window window = None;
  int revert_to = 0;
  XGetInputFocus(display, &window, &revert_to);
  while (window != None && window != PointerRoot) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      chord =
          paste_chord_for(hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
      XFree(hint.res_name);
      XFree(hint.res_class);
      break;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    window = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return chord;
}

// The text's characters as keysyms: a line feed is Return and a tab is Tab; other control
// characters have no key and are left out. Latin-1 keysyms are the code points, every other
// character has the Unicode keysym. Bytes that are not UTF-8 count as U+FFFD.
std::vector<KeySym> keysyms_of(std::string_view text) {
  std::vector<KeySym> keysyms;
  const char* end = text.data() + text.size();
  for (const char* at = text.data(); at < end;) {
    gunichar code = g_utf8_get_char_validated(at, end - at);
    if (code > 0x10FFFF) {  // not UTF-8 here: one byte, one U+FFFD
      code = 0xFFFD;
      ++at;
    } else {
      at = g_utf8_next_char(at);
    }
    if (code == '\n')
      keysyms.push_back(XK_Return);
    else if (code == '\t')
      keysyms.push_back(XK_Tab);
    else if (code < 0x20 || (code >= 0x7F && code < 0xA0))
      continue;
    else
      keysyms.push_back(code < 0x100 ? code : 0x1000000 | code);
  }
  return keysyms;
}

// Key events through XTest, libxdo releasing and restoring the modifiers the user holds. The
// layout's own keys send the chord; a chord key that the layout lacks, and every character
// typed, go on spare key codes bound to them (kept bound until long after the keys: see
// spare_keys.hpp), so that the layout, Shift and Caps Lock change nothing.
class XdoSynthesizer : public InputSynthesizer {
 public:
  XdoSynthesizer(GdkDisplay* display, xdo_t* xdo, PasteChord chord)
      : display_(display), xdo_(xdo), chord_(chord) {}
  ~XdoSynthesizer() override { xdo_free(xdo_); }

  // The chord's keys pressed in order and released in reverse, straight through XTest: the X
  // server keeps them in order, so one flush sends them all, where libxdo would wait for the
  // server after every key. A key the layout lacks goes on a spare key code bound to it.
  Result<void> send_paste_chord() override {
    auto sent = with_modifiers_released([&] {
      Display* display = xdo_->xdpy;
      SpareKeys& spare = SpareKeys::of(display_);
      spare.refresh();
      std::vector<KeyCode> codes;
      for (KeySym keysym : keys_of(chord_).keysyms) {
        KeyCode code = spare.on_keyboard(keysym) ? XKeysymToKeycode(display, keysym) : 0;
        if (!code) code = spare.bind(keysym);
        if (!code) return XDO_ERROR;
        codes.push_back(code);
      }
      for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
      for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
      XFlush(display);
      return XDO_SUCCESS;
    });
    if (!sent)
      return fail(key_event_failure(fmt::format("{} for {}", sent.error(), keys_of(chord_).name)));
    return {};
  }

  Result<void> type_text(std::string_view text) override {
    return with_modifiers_released([&] {
      // The keyboard map is read once per injection, not for every piece.
      SpareKeys& spare = SpareKeys::of(display_);
      if (!map_read_) spare.refresh();
      map_read_ = true;
      for (KeySym keysym : keysyms_of(text)) {
        KeyCode code = spare.bind(keysym);
        if (!code) return XDO_ERROR;
        charcodemap_t key{};
        key.code = code;
        key.symbol = keysym;
        for (int pressed : {True, False})
          if (int status = xdo_send_keysequence_window_list_do(xdo_, CURRENTWINDOW, &key, 1,
                                                               pressed, nullptr, kKeyDelay);
              status != XDO_SUCCESS)
            return status;
      }
      return XDO_SUCCESS;
    });
  }

 private:
  // The modifier keys held now are released for the keys sent and pressed again after, so
  // that the user's Ctrl or Shift never combine with them.
  template <class Send>
  Result<void> with_modifiers_released(Send send) {
    gdk_x11_display_error_trap_push(display_);
    charcodemap_t* held = nullptr;
    int held_count = 0;
    xdo_get_active_modifiers(xdo_, &held, &held_count);
    xdo_clear_active_modifiers(xdo_, CURRENTWINDOW, held, held_count);
    int status = send();
    xdo_set_active_modifiers(xdo_, CURRENTWINDOW, held, held_count);
    std::free(held);
    gint x_error = gdk_x11_display_error_trap_pop(display_);  // waits for the server
    if (status != XDO_SUCCESS) return fail(std::string("libxdo could not send the keys"));
    if (x_error != 0) return fail(fmt::format("the X server answered with error {}", x_error));
    return {};
  }

  GdkDisplay* display_;
  xdo_t* xdo_;
  PasteChord chord_;
  bool map_read_ = false;  // by the spare codes, for the text typed so far
};

class X11TextInjector : public TextInjector {
 public:
  X11TextInjector() : display_(gdk_display_get_default()) {}

  Result<void> open_clipboard() override {
    clipboard_ =
        display_ ? gtk_clipboard_get_for_display(display_, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (!clipboard_)
      return fail("The selected clipboard is not supported with the current system configuration.");
    return {};
  }

  Result<void> write_clipboard(std::string_view text) override {
    if (is_x11()) chord_ = focused_window_chord(display_);
    if (!offer_text(clipboard_, text)) return fail(refused_text("CLIPBOARD"));
    // Shift+Insert pastes the PRIMARY selection.
    if (chord_ == PasteChord::shift_insert &&
        !offer_text(gtk_clipboard_get_for_display(display_, GDK_SELECTION_PRIMARY), text))
      return fail(refused_text("PRIMARY"));
    return {};
  }

  Result<std::unique_ptr<InputSynthesizer>> make_synthesizer() override {
    if (!is_x11()) return fail(creation_failure("the display is not an X11 display"));
    // Key events would reach nothing: the focus is in a window of another display server (a
    // native Wayland window), or in none. Better a failure the user sees than a silent one.
    if (!x11_window_has_focus(display_))
      return fail(
          creation_failure("no X11 window has the keyboard focus (a Wayland window may have it)"));
    // The dictation would land in the program's own page (the settings' key field, say); it
    // stays on the clipboard, and the failure shows.
    if (own_window_has_focus(display_))
      return fail(creation_failure("Quillwave's own window has the keyboard focus"));
    Display* display = GDK_DISPLAY_XDISPLAY(display_);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
      return fail(creation_failure("the X server does not offer the XTest extension"));
    xdo_t* xdo = xdo_new_with_opened_display(display, nullptr, False);
    if (!xdo) return fail(creation_failure("libxdo could not be set up on the display"));
    return std::make_unique<XdoSynthesizer>(display_, xdo, chord_);
  }

 private:
  bool is_x11() const { return display_ && GDK_IS_X11_DISPLAY(display_); }

  static std::string refused_text(std::string_view selection) {
    return fmt::format(
        "Unknown error while interacting with the clipboard: the {} selection was not given to "
        "this program",
        selection);
  }

  GdkDisplay* display_;
  GtkClipboard* clipboard_ = nullptr;
  PasteChord chord_ = PasteChord::control_v;
};

}  // namespace

std::unique_ptr<TextInjector> make_text_injector() {
  return std::make_unique<X11TextInjector>();
}

}  // namespace quillwave

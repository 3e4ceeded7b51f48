#pragma once
// Text into the application that has the keyboard focus: the desktop's clipboard and an input
// synthesiser that sends key events to the focused window. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.hpp"

namespace quillwave {

class InputSynthesizer {
 public:
  virtual ~InputSynthesizer() = default;
  // The paste chord of the window that had the focus when the clipboard was written, sent
  // clear of the modifier keys the user still holds; those are held again afterwards.
  virtual Result<void> send_paste_chord() = 0;
  // Types the text, characters the keyboard layout lacks included, clear of held modifier keys
  // as the chord is. Its keys go out at once: a caller that types a long text calls this for
  // one piece after another on the same synthesiser and paces them.
  virtual Result<void> type_text(std::string_view text) = 0;
};

// One injection's view of the desktop.
class TextInjector {
 public:
  virtual ~TextInjector() = default;
  // Fails with the clipboard layer's text when the desktop offers no clipboard.
  virtual Result<void> open_clipboard() = 0;
  // Replaces the clipboard's contents with the text, which this process goes on offering after
  // the call; fails with the clipboard layer's text.
  virtual Result<void> write_clipboard(std::string_view text) = 0;
  // Called once the clipboard holds the text, before the pause that precedes the chord. A route
  // that first has to set up its way of sending keys (a keyboard device the compositor must
  // take in, a session the user allows) does that here; it calls `ready` once, on the main
  // thread, when done or when it has failed (make_synthesizer then says why).
  virtual void prepare_chord(std::function<void()> ready) { ready(); }
  // A synthesiser for one use; fails with its own text when synthetic input cannot be sent.
  virtual Result<std::unique_ptr<InputSynthesizer>> make_synthesizer() = 0;
};

// The X11 backend (the toolkit's clipboard, XTest key events through libxdo); needs the toolkit
// initialised.
std::unique_ptr<TextInjector> make_text_injector();

// The program's injectors, one for each injection, each taking the route to where the focus is
// when it is made: an X11 window gets the X11 backend; on a Wayland login, a native Wayland
// window gets the compositor's clipboard and keyboard routes. What those set up at their first
// use (the connection to the compositor, a keyboard device, the desktop portal's session) is
// kept for the later injections; `data_folder` keeps the permission the user gave the portal.
// Main thread only.
std::function<std::unique_ptr<TextInjector>()> make_text_injectors(
    std::filesystem::path data_folder);

}  // namespace quillwave

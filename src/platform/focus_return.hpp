#pragma once
// The window the user was in before one of the program's own windows took the keyboard focus (a
// click on the bar does), and the focus given back to it, so that a dictation driven from the
// bar's buttons is pasted where the user was. Main thread only.
#include <memory>

#include "base/result.hpp"

namespace quillwave {

class FocusReturn {
 public:
  virtual ~FocusReturn() = default;
  // Notes the window that has the keyboard focus now, unless it is one of the program's own.
  // The backend also notes every change of focus that the desktop announces by itself.
  virtual void note_focus() = 0;
  // True when one of the program's own windows has the keyboard focus.
  virtual bool own_window_focused() = 0;
  // Asks for the focus to go back to the window noted last; fails when none was noted or that
  // window is gone. The focus may move a little later (a window manager carries it out).
  virtual Result<void> give_back() = 0;
};

// The platform's backend, watching from now on; needs the toolkit initialised.
std::unique_ptr<FocusReturn> make_focus_return();

}  // namespace quillwave

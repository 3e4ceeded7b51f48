#pragma once
// Whether the program already runs in this login session: the instance that took its hotkey
// holds a name of the session for as long as it runs, and a later start can ask who holds it
// and have it show its window. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace quillwave {

class SessionInstance {
 public:
  virtual ~SessionInstance() = default;
  // Takes the name until this object goes or the process ends, and calls `show` (on the main
  // thread) whenever a later start asks for the window; fails when another process holds the
  // name or the session cannot be reached.
  virtual Result<void> hold(std::function<void()> show) = 0;
  // True when another process of this session holds the name now.
  virtual bool held_elsewhere() = 0;
  // Asks the process that holds the name to show its window; fails when none answers.
  virtual Result<void> ask_to_show() = 0;
};

// The platform's backend: a well-known name on the session bus, e.g. "com.quillwave.app".
std::unique_ptr<SessionInstance> make_session_instance(std::string name);

}  // namespace quillwave

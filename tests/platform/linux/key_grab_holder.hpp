#pragma once
// Another X client that holds the grab of Ctrl+Shift+Space on the root window while it lives.
#include <memory>

namespace quillwave::testing {

class KeyGrabHolder {
 public:
  KeyGrabHolder();  // the grab is in place when the constructor returns
  ~KeyGrabHolder();
  bool holding() const { return display_ != nullptr; }

 private:
  void* display_;
};

}  // namespace quillwave::testing

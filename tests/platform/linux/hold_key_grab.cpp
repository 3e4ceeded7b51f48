// Holds Ctrl+Shift+Space for the e2e test: says "holding" once the grab is in place, then
// keeps it until killed.
#include <unistd.h>

#include <cstdio>

#include "key_grab_holder.hpp"

int main() {
  quillwave::testing::KeyGrabHolder holder;
  if (!holder.holding()) return 1;
  std::puts("holding");
  std::fflush(stdout);
  for (;;) pause();
}

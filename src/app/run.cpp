#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillwave {

void run() {
  std::fputs("the application shell is not built yet\n", stderr);
  std::exit(101);
}

}  // namespace quillwave

// Process entry: everything happens in run().
#include "app/run.hpp"

int main() {
  quillwave::run();
}

// Process entry: a command for the running program (`--toggle`, `--cancel`) ends here;
// everything else happens in run().
#include <cstddef>

#include "app/command_line.hpp"
#include "app/run.hpp"
#include "manifest/manifest.hpp"

int main(int argc, char** argv) {
  if (auto status = quillwave::run_command_line({argv, static_cast<std::size_t>(argc)},
                                                quillwave::app_identity().identifier))
    return *status;
  quillwave::run();
}

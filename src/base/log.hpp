#pragma once
// The core's diagnostics: single lines on standard error, no log file and no levels.
#include <string_view>

namespace quillwave {

// Writes the line and a line feed to standard error in one write, so that lines from several
// threads never interleave.
void log_line(std::string_view line);

}  // namespace quillwave

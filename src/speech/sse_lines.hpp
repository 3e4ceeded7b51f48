#pragma once
// Reading a streamed chat answer: server-sent event lines cut out of arbitrary chunks, and the
// text fragment each data line carries.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quillwave {

// Keeps what follows the last line feed (a partial line, maybe a split UTF-8 sequence) for the
// next chunk. Lines come out without their LF or CRLF, decoded as UTF-8 with U+FFFD for what
// does not decode. Each chunk is scanned once, and a line longer than kMaxLineBytes is an error:
// one fragment of a chat answer is a few bytes, so such a stream is broken.
class SseLineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

  Result<std::vector<std::string>> feed(std::string_view chunk);
  // The unterminated remainder once the body has ended, if any.
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

struct SseLine {
  enum Kind { skip, done, fragment } kind;
  std::string content;  // the fragment, for kind fragment
};

// A "data: " line whose JSON has a text at choices[0].delta.content is a fragment, "data: [DONE]"
// ends the chunk's lines, and anything else is skipped.
SseLine read_sse_line(std::string_view line);

}  // namespace quillwave

#pragma once
// Every fallible operation of the core answers a value or a human-readable error text.
#include <expected>
#include <string>

namespace quillwave {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace quillwave

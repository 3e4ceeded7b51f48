#pragma once
#include <string>
#include <string_view>

namespace quillwave {

std::string greet(std::string_view name);

}  // namespace quillwave

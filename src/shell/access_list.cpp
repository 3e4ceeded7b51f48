#include "shell/access_list.hpp"

namespace quillwave {

// Placeholder until the resolved list lands: nothing is granted.
bool acl_allows(std::string_view, std::string_view) {
  return false;
}

std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace quillwave

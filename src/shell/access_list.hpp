#pragma once
// The platform commands the page may call, resolved when the program is built.
#include <string>
#include <string_view>

namespace quillwave {

// True when the full command name ("plugin:NAME|CMD") is granted to the window with this label,
// for a page of the application's own origin.
bool acl_allows(std::string_view command, std::string_view window_label);

// "Command {} not allowed by ACL"
std::string acl_refusal_text(std::string_view command);

}  // namespace quillwave

#pragma once
// The desktop's own proxy settings, for when the environment names no proxy.
#include <string>

namespace quillwave {

// The proxy the system's settings give for this address, as a URL such as
// "http://proxy.example:3128"; empty for a direct connection. May block (a PAC file).
std::string system_proxy_for(const std::string& url);

// Loads the resolver and reads the desktop's proxy settings, which the first look-up would
// otherwise do. Blocks.
void load_system_proxy_settings();

}  // namespace quillwave

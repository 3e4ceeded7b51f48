// GIO's default proxy resolver: the desktop's proxy settings (GNOME's, or libproxy's sources).
#include <gio/gio.h>

#include "platform/system_proxy.hpp"

namespace quillwave {

std::string system_proxy_for(const std::string& url) {
  GError* error = nullptr;
  gchar** proxies =
      g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  g_clear_error(&error);
  std::string first;
  if (proxies && proxies[0] && g_strcmp0(proxies[0], "direct://") != 0) first = proxies[0];
  g_strfreev(proxies);
  return first;
}

void load_system_proxy_settings() {
  // A look-up reads the settings; one for the loopback interface asks nothing of the network.
  (void)system_proxy_for("http://127.0.0.1/");
}

}  // namespace quillwave

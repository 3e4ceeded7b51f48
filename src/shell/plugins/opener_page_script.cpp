// The opener's page script: links meant for a new window (target "_blank", or a click with
// Control or Shift held) to web, mail or phone addresses go to the system's handler instead of
// a new webview. A click with Super or Alt held is left to the page, as one the page already
// handled.
#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"

namespace quillwave {

std::string opener_page_script(std::string_view invoke_function) {
  return fmt::format(R"js((function () {{
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (event) {{
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target && event.target.closest ? event.target.closest("a") : null;
    if (!link || !link.href) return;
    let url;
    try {{ url = new URL(link.href); }} catch (_) {{ return; }}
    if (!schemes.includes(url.protocol)) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    ({})("plugin:opener|open_url", {{ url: url.href }});
  }});
}})();
)js",
                     invoke_function);
}

}  // namespace quillwave

#include "shell/page_script.hpp"

#include <fmt/format.h>

#include <random>

namespace quillwave {

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_script(std::uint64_t id, bool ok, const nlohmann::json& value_or_error) {
  nlohmann::json reply = {{"id", id}, {"ok", ok}};
  reply[ok ? "value" : "error"] = value_or_error;
  return "window.__QUILLWAVE_IPC__.reply(" + to_json_text(reply) + ")";
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  nlohmann::json message = {{"event", event}, {"payload", payload}};
  return "window.__QUILLWAVE_IPC__.event(" + to_json_text(message) + ")";
}

std::string joined_script(const std::vector<std::string>& scripts) {
  if (scripts.size() == 1) return scripts.front();
  std::size_t size = 0;
  for (const std::string& script : scripts) size += script.size() + 20;
  std::string joined;
  joined.reserve(size);
  for (const std::string& script : scripts)
    joined.append("try{").append(script).append("}catch(e){}");
  return joined;
}

std::string bridge_guard_script(std::string_view token) {
  // The poster lives on a property of the window that the page can neither replace nor delete,
  // and it holds the handler's script wrapper: a wrapper that nothing held would be collected
  // with the page's garbage, and the one WebKit hands out next would post without the token.
  return fmt::format(
      R"JS((function () {{
  var handlers = window.webkit && window.webkit.messageHandlers;
  var ipc = handlers && handlers.ipc;
  if (!ipc) return;
  var post = Object.getPrototypeOf(ipc).postMessage;
  Object.defineProperty(window, "{}", {{
    value: function (message) {{ return post.call(ipc, "{}" + String(message)); }}
  }});
}})();)JS",
      kBridgePosterName, token);
}

std::string page_text_mirror_script() {
  return R"((() => {
  let last = null, pending = false;
  const report = () => {
    pending = false;
    const lines = document.body ? document.body.innerText.split("\n") : [];
    const text = lines.map((line) => line.trim()).filter(Boolean).join(" | ");
    if (text !== last) { last = text; console.log("[page-text] " + text); }
  };
  new MutationObserver(() => { if (!pending) { pending = true; setTimeout(report, 30); } })
    .observe(document.documentElement,
             { subtree: true, childList: true, characterData: true, attributes: true });
})();)";
}

std::string make_bridge_token() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", source());
  return token;
}

}  // namespace quillwave

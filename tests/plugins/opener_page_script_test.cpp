// Runs the opener's page script under Node with a stand-in document and replays clicks.
#include <gtest/gtest.h>
#include <stdio.h>

#include "plugin_harness.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;

constexpr const char* kClicks = R"js(
let onClick = null;
globalThis.document = { addEventListener: (type, handler) => { if (type === "click") onClick = handler; } };
globalThis.opened = [];
)js";

constexpr const char* kReplay = R"js(
const cases = JSON.parse(process.argv[2]);
const results = cases.map(([href, target, keys, button]) => {
  opened.length = 0;
  const link = { href, target };
  const event = {
    button, defaultPrevented: false, prevented: false,
    metaKey: keys.includes("meta"), altKey: keys.includes("alt"),
    ctrlKey: keys.includes("ctrl"), shiftKey: keys.includes("shift"),
    target: { closest: () => link },
    preventDefault() { this.prevented = true; },
  };
  onClick(event);
  return [event.prevented, opened.slice()];
});
console.log(JSON.stringify(results));
)js";

TEST(OpenerPageScript, SendsNewWindowLinksToTheSystemHandler) {
  if (system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  struct Case {
    std::string href, target;
    std::vector<std::string> keys;
    int button;
    bool opens;
  };
  std::vector<Case> cases = {
      {"https://console.groq.com/keys", "_blank", {}, 0, true},
      {"http://example.com/", "", {"ctrl"}, 0, true},
      {"mailto:a@b.c", "", {"shift"}, 0, true},
      {"tel:+1555", "_blank", {}, 0, true},
      {"https://example.com/", "", {}, 0, false},  // an ordinary click stays in the page
      {"https://example.com/", "_blank", {"meta"}, 0, false},
      {"https://example.com/", "_blank", {"alt"}, 0, false},
      {"https://example.com/", "_blank", {}, 1, false},
      {"file:///etc/passwd", "_blank", {}, 0, false},
      {"javascript:alert(1)", "_blank", {}, 0, false},
  };
  json input = json::array();
  for (auto& c : cases) input.push_back({c.href, c.target, c.keys, c.button});

  testing::TempFolder temp;
  auto file = temp.path() / "replay.js";
  testing::write_file(file, std::string(kClicks) +
                                opener_page_script("(function (command, args) { "
                                                   "opened.push([command, args.url]); })") +
                                kReplay);
  auto argument = input.dump();
  std::string quoted = "'" + argument + "'";  // the cases hold no single quote
  FILE* node = popen(("node " + file.string() + " " + quoted).c_str(), "r");
  ASSERT_NE(node, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t read = fread(buffer, 1, sizeof buffer, node)) output.append(buffer, read);
  ASSERT_EQ(pclose(node), 0) << output;
  json results = json::parse(output);
  ASSERT_EQ(results.size(), cases.size()) << output;
  for (size_t i = 0; i < cases.size(); ++i) {
    json expected_opened = json::array();
    if (cases[i].opens) expected_opened.push_back({"plugin:opener|open_url", cases[i].href});
    EXPECT_EQ(results[i], json({cases[i].opens, expected_opened})) << cases[i].href;
  }
}

}  // namespace
}  // namespace quillwave

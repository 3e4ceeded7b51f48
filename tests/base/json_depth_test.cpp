#include "base/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillwave {
namespace {

std::string arrays(int levels, const std::string& inside = "") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

std::string objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(levels, '}');
}

// The limit counts the arrays and objects inside one another, whatever the innermost holds.
TEST(JsonDepth, MoreThanTheLimitOfLevelsIsRefused) {
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {arrays(kMaxJsonDepth), true},
      {arrays(kMaxJsonDepth, "1"), true},
      {objects(kMaxJsonDepth), true},
      {arrays(kMaxJsonDepth + 1), false},
      {arrays(kMaxJsonDepth + 1, "1"), false},
      {objects(kMaxJsonDepth + 1), false},
      {arrays(1, arrays(kMaxJsonDepth - 1) + "," + arrays(kMaxJsonDepth)), false},
      {arrays(100000), false},
      {R"({"a":[1,{"b":null}],"c":"d"})", true},
      {"7", true},
      {"[1,2", false},
      {"[1] 2", false},
      {"", false},
  };
  for (const auto& c : cases) {
    nlohmann::json value = parse_json_within_depth(c.text);
    EXPECT_EQ(!value.is_discarded(), c.read)
        << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    if (c.read) {
      EXPECT_EQ(value, nlohmann::json::parse(c.text));
    }
  }
}

}  // namespace
}  // namespace quillwave

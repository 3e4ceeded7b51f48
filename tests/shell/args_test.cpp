#include "shell/args.hpp"

#include <gtest/gtest.h>

namespace quillwave {
namespace {

using nlohmann::json;

// The readers the plugins use besides text and boolean, with the texts they answer.
TEST(Args, NumbersAndRawValues) {
  const json given = {{"rid", 7}, {"x", 1.5}, {"payload", nullptr}};
  const Args args(given, "load");
  EXPECT_EQ(args.unsigned_number("rid"), Result<std::uint64_t>(7));
  EXPECT_EQ(args.number("x"), Result<double>(1.5));
  EXPECT_EQ(args.number("rid"), Result<double>(7));
  ASSERT_TRUE(args.value("payload"));
  EXPECT_TRUE((*args.value("payload"))->is_null());
  EXPECT_TRUE(args.optional("absent").is_null());
  EXPECT_EQ(args.optional("rid"), 7);

  const std::pair<json, std::string> refused_rids[] = {
      {-1, "invalid value: integer `-1`, expected a non-negative integer"},
      {1.5, "invalid type: floating point `1.5`, expected a non-negative integer"},
      {"1", "invalid type: string \"1\", expected a non-negative integer"},
  };
  for (const auto& [rid, reason] : refused_rids)
    EXPECT_EQ(Args(json{{"rid", rid}}, "load").unsigned_number("rid").error(),
              "invalid args `rid` for command `load`: " + reason);
  EXPECT_EQ(Args(json{{"x", "1"}}, "load").number("x").error(),
            "invalid args `x` for command `load`: invalid type: string \"1\", expected a number");
  EXPECT_EQ(args.value("absent").error(),
            "invalid args `absent` for command `load`: command load missing required key absent");
  EXPECT_EQ(Args(given, "load", true).value("rid").error(),
            "invalid args `rid` for command `load`: command load expected a value for key rid but "
            "the IPC call used a bytes payload");
}

}  // namespace
}  // namespace quillwave

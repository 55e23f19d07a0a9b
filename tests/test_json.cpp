// The JSON parse of received header and payload texts: the value it builds
// and the nesting limit.
#include <jwt/json.hpp>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/token_text.hpp"

namespace {

using jwt_test::nested;

TEST(JsonParsing, NestingLimitCountsOpenLevelsOnly) {
  // The limit is on the levels open at once: closed levels are given back,
  // brackets inside strings never count, and arrays and objects count alike.
  const std::size_t limit = jwt::detail::max_json_depth;
  const std::string in_string = R"(["\"[[[\\", ")" + std::string(3 * limit, '[') + R"(\\\"]]"])";
  std::string objects;
  for (std::size_t i = 0; i < limit; ++i) {
    objects += "{\"a\":";
  }
  objects += "1" + std::string(limit, '}');
  struct row {
    const char* what;
    std::string json;
    bool accepted;
  };
  const row rows[] = {
      {"at the limit", nested(limit), true},
      {"one past the limit", nested(limit + 1), false},
      {"many siblings at the limit",
       "[" + nested(limit - 1) + "," + nested(limit - 1) + "," + nested(limit - 1) + "]", true},
      {"siblings, the last too deep", "[" + nested(limit - 1) + "," + nested(limit) + "]", false},
      {"objects at the limit", objects, true},
      {"objects past the limit", "[" + objects + "]", false},
      {"brackets in strings", in_string, true},
      {"brackets in strings, then too deep", "[" + in_string + "," + nested(limit) + "]", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    nlohmann::json out = "untouched";
    EXPECT_EQ(jwt::detail::parse_json(r.json, out), r.accepted);
    if (r.accepted) {
      EXPECT_EQ(out, nlohmann::json::parse(r.json));
    } else {
      EXPECT_EQ(out, "untouched");
    }
  }
}

TEST(JsonParsing, BuildsTheValueNlohmannsParseBuilds) {
  // Members are placed with the last one as the hint: names in any order,
  // repeated names (the last value kept, whatever the earlier one held) and
  // nesting must give what nlohmann::json::parse gives.
  const char* texts[] = {
      R"({"a":1,"b":2,"c":3})",
      R"({"c":3,"b":2,"a":1})",
      R"({"b":2,"c":3,"a":1,"bb":4,"ab":5,"":6})",
      R"({"a":1,"a":2})",
      R"({"a":{"x":1},"b":0,"a":[1,2]})",
      R"({"a":[1,2],"a":{"y":{"z":null}},"a":"last"})",
      R"({"z":{"b":1,"a":2,"b":3},"y":[{"k":1,"k":2},[],{}],"x":{}})",
      R"({"é":1,"e":2,"é":3,"E":4})",
      R"([{"b":1,"a":2},{"a":3}])",
      R"("just a string")",
      R"(12)",
      R"({})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    nlohmann::json out;
    ASSERT_TRUE(jwt::detail::parse_json(text, out));
    EXPECT_EQ(out, nlohmann::json::parse(text));
  }
  // Random objects: names from a small set (so that they repeat), in random
  // order, values of every kind, objects inside.
  std::mt19937 rng(20261224);
  const std::vector<std::string> names = {"a", "b", "ab", "ba", "exp", "sub", "x1", "x10", "x2"};
  const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    std::string text = "{";
    const std::size_t members = pick(12);
    for (std::size_t m = 0; m < members; ++m) {
      text += (m == 0 ? "\"" : ",\"") + names[pick(names.size())] + "\":";
      switch (pick(4)) {
      case 0:
        text += std::to_string(rng() % 1000);
        break;
      case 1:
        text += "\"s" + std::to_string(round) + "\"";
        break;
      case 2:
        text +=
            "{\"" + names[pick(names.size())] + "\":1,\"" + names[pick(names.size())] + "\":[2]}";
        break;
      default:
        text += "[null,{\"" + names[pick(names.size())] + "\":true}]";
      }
    }
    text += "}";
    SCOPED_TRACE(text);
    nlohmann::json out;
    ASSERT_TRUE(jwt::detail::parse_json(text, out));
    ASSERT_EQ(out, nlohmann::json::parse(text));
  }
  // Texts that are not JSON leave the value untouched.
  for (const char* text : {R"({"a":1,"b":)", R"({"a":1}x)", R"({"a" 1})", R"([1,])", ""}) {
    SCOPED_TRACE(text);
    nlohmann::json out = "untouched";
    EXPECT_FALSE(jwt::detail::parse_json(text, out));
    EXPECT_EQ(out, "untouched");
  }
}

} // namespace

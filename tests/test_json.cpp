// The JSON parse of received header and payload texts: the nesting limit.
#include <jwt/json.hpp>

#include <cstddef>
#include <string>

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

} // namespace

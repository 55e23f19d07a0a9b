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

TEST(JsonParsing, FlatObjectsOfStringsAreReadAsTheFullParseReadsThem) {
  // The quick reader of JWK texts must either build exactly the value of the
  // full parse or leave the text to it (false, value untouched).
  const std::string taken[] = {
      R"({"kty":"RSA","n":"u1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw7","e":"AQAB"})",
      " \t\r\n{ \"a\" : \"b\" ,\n\"a\":\"c\"\t}\r\n",
      "{}",
      R"({"":""})",
      R"({"kid":"2026-12 key #1 (rotated) ~!@$%^&*()_+=[]{}|;:',.<>/?`"})",
  };
  for (const std::string& text : taken) {
    SCOPED_TRACE(text);
    nlohmann::json out;
    ASSERT_TRUE(jwt::detail::parse_flat_json_object(text, out));
    EXPECT_EQ(out, nlohmann::json::parse(text));
  }
  const std::string left[] = {R"({"a":"\u0041"})",
                              R"({"a":"\\"})",
                              "{\"a\":\"\xc3\xa9\"}",
                              "{\"a\":\"\xff\"}",
                              "{\"a\":\"\x01\"}",
                              "{\"a\":\"\x7f\"}",
                              R"({"a":1})",
                              R"({"keys":[]})",
                              R"({"a":{}})",
                              R"({"a":null})",
                              R"({"a":"b"}x)",
                              R"({"a":"b"}{})",
                              R"({"a" "b"})",
                              R"({"a":"b",})",
                              R"({,"a":"b"})",
                              R"({"a":"b)",
                              std::string("{\"a\":\"b\0\"}", 9),
                              std::string("{\"a\":\"b\"}\0", 10),
                              "\f{\"a\":\"b\"}",
                              R"({"a":"b")",
                              "",
                              "[]",
                              R"("text")",
                              R"({'a':'b'})",
                              R"({a:"b"})"};
  for (const std::string& text : left) {
    SCOPED_TRACE(text);
    nlohmann::json out = "untouched";
    EXPECT_FALSE(jwt::detail::parse_flat_json_object(text, out));
    EXPECT_EQ(out, "untouched");
  }
  // Random edits of a JWK text: whatever the quick reader takes, the full
  // parse takes too, with the same value.
  std::mt19937 rng(20261222);
  const std::string seed =
      R"({"kty":"EC", "crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",)"
      R"( "y" : "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0","kid":"k"})";
  const char bytes[] = {'"',  '\\', ',',    ':',    '{', '}', ' ',
                        '\n', '\0', '\x7f', '\xc3', 'a', '1', '['};
  std::size_t taken_count = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    for (int edit = 0, edits = 1 + static_cast<int>(rng() % 3); edit < edits; ++edit) {
      const std::size_t at = rng() % (text.size() + 1);
      const char c = bytes[rng() % sizeof bytes];
      switch (rng() % 3) {
      case 0:
        text.insert(at, 1, c);
        break;
      case 1:
        if (at < text.size()) {
          text[at] = c;
        }
        break;
      default:
        if (at < text.size()) {
          text.erase(at, 1);
        }
      }
    }
    nlohmann::json quick;
    if (jwt::detail::parse_flat_json_object(text, quick)) {
      ++taken_count;
      SCOPED_TRACE(text);
      nlohmann::json full;
      ASSERT_TRUE(jwt::detail::parse_json(text, full));
      ASSERT_EQ(quick, full);
    }
  }
  EXPECT_GT(taken_count, 100u); // the edits leave many texts in the quick reader's shape
}

} // namespace

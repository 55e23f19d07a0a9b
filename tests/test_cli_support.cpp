// Tests of the jwt tool's pure parts: claim arguments, times, dates, names.
#include "cli_support.hpp"

#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using jwt_tool::usage_error;
using json = nlohmann::json;

/// Runs `f` and returns the usage_error's message ("" when nothing was thrown).
template <typename F>
std::string usage_message(F&& f) {
  try {
    f();
  } catch (const usage_error& e) {
    return e.what();
  }
  return "";
}

TEST(ClaimValue, JsonTypedValuesAndStrings) {
  const struct {
    const char* text;
    json expected;
  } rows[] = {
      // JSON numbers, literals, arrays and objects keep their type.
      {"5", 5},
      {"-3", -3},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"1.5", 1.5},
      {"true", true},
      {"false", false},
      {"null", nullptr},
      {"[1,\"a\"]", json::array({1, "a"})},
      {"{\"role\":\"admin\"}", json{{"role", "admin"}}},
      {" 7 ", 7}, // white space around a JSON text is JSON
      // Everything else is the text as written, a JSON string literal included.
      {"alice", "alice"},
      {"\"quoted\"", "\"quoted\""},
      {"", ""},
      {"007", "007"},
      {"1e400", "1e400"}, // beyond a double: not a JSON number we can store
      {"[1,", "[1,"},
      {"True", "True"},
      {"a=b", "a=b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const json value = jwt_tool::claim_value(row.text);
    // The rendering tells 5 from 5.0 and from "5".
    EXPECT_EQ(value.dump(), row.expected.dump());
  }
}

TEST(ParseClaim, SplitsAtTheFirstEquals) {
  const auto claim = jwt_tool::parse_claim("note=a=b");
  EXPECT_EQ(claim.first, "note");
  EXPECT_EQ(claim.second, "a=b");
  EXPECT_EQ(jwt_tool::parse_claim("n=").second, "");

  EXPECT_EQ(usage_message([] { jwt_tool::parse_claim("sub"); }),
            "malformed claim \"sub\": expected name=value");
  EXPECT_EQ(usage_message([] { jwt_tool::parse_claim("=x"); }),
            "malformed claim \"=x\": the name before \"=\" is empty");
}

TEST(ParseJsonObject, AcceptsObjectsOnly) {
  EXPECT_EQ(jwt_tool::parse_json_object(R"({"a":1,"b":{"a":2}})", "--claims-json"),
            json({{"a", 1}, {"b", {{"a", 2}}}}));

  const struct {
    const char* text;
    const char* message_start;
  } rows[] = {
      {"[]", "--claims-json must be a JSON object, not array"},
      {"\"x\"", "--claims-json must be a JSON object, not string"},
      {"{", "--claims-json is not JSON: parse error"},
      {"", "--claims-json is not JSON: "},
      // A repeated name would silently lose one of the values.
      {R"({"a":1,"a":2})", "--claims-json names the claim \"a\" twice"},
      {R"({"exp":1,"EXP":2})", "--claims-json names the claim \"EXP\" twice"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string message =
        usage_message([&] { jwt_tool::parse_json_object(row.text, "--claims-json"); });
    EXPECT_EQ(message.rfind(row.message_start, 0), 0u) << message;
  }
}

TEST(ParseJsonBounded, LimitsNesting) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth - 1, '[') + "{}" + std::string(depth - 1, ']');
  };
  json out;
  std::string error;
  EXPECT_TRUE(jwt_tool::parse_json_bounded(nested(jwt_tool::max_json_depth), out, error));
  EXPECT_FALSE(jwt_tool::parse_json_bounded(nested(jwt_tool::max_json_depth + 1), out, error));
  EXPECT_EQ(error, "nested deeper than 256 levels");
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_FALSE(jwt_tool::parse_json_bounded(std::string(1000000, '['), out, error));
  EXPECT_EQ(error, "nested deeper than 256 levels");

  std::vector<std::string> repeated;
  ASSERT_TRUE(jwt_tool::parse_json_bounded(R"({"a":{"x":1,"x":2},"b":1,"B":2,"a":3})", out, error,
                                           &repeated));
  EXPECT_EQ(repeated, (std::vector<std::string>{"B", "a"})); // only the outer object's names
}

// The repeated-name checks are linear: 200,000 members, once with a repeat
// at the end (found) and once without. Speed is measured, not asserted here.
TEST(ClaimSet, ManyMembers) {
  constexpr int count = 200000;
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    text += "\"claim" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  const std::string unique = text.substr(0, text.size() - 1) + "}";
  const std::string repeated = text + "\"CLAIM7\":0}";

  json out;
  std::string error;
  std::vector<std::string> names;
  ASSERT_TRUE(jwt_tool::parse_json_bounded(unique, out, error, &names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(out.size(), static_cast<std::size_t>(count));
  ASSERT_TRUE(jwt_tool::parse_json_bounded(repeated, out, error, &names));
  EXPECT_EQ(names, std::vector<std::string>{"CLAIM7"});
  EXPECT_EQ(usage_message([&] { jwt_tool::parse_json_object(repeated, "--claims-json"); }),
            "--claims-json names the claim \"CLAIM7\" twice");

  jwt_tool::claim_set claims;
  for (int i = 0; i < count; ++i) {
    claims.add("claim" + std::to_string(i), i, "--claims-json");
  }
  EXPECT_EQ(claims.claims().size(), static_cast<std::size_t>(count));
  EXPECT_EQ(usage_message([&] { claims.add("Claim199999", 1, "\"Claim199999=1\""); }),
            "claim \"Claim199999\" is given twice (--claims-json and \"Claim199999=1\")");
}

TEST(ClaimSet, RefusesANameGivenTwice) {
  jwt_tool::claim_set claims;
  claims.add("sub", "alice", "--sub");
  claims.add("exp", 5, "--exp");
  ASSERT_EQ(claims.claims().size(), 2u);
  EXPECT_EQ(claims.claims()[0].first, "sub");

  EXPECT_EQ(usage_message([&] { claims.add("sub", "bob", "\"sub=bob\""); }),
            "claim \"sub\" is given twice (--sub and \"sub=bob\")");
  EXPECT_EQ(usage_message([&] { claims.add("EXP", 6, "--claims-json"); }),
            "claim \"EXP\" is given twice (--exp and --claims-json)");
  EXPECT_EQ(claims.claims().size(), 2u);
}

TEST(ClaimSet, RefusesTextThatIsNotUtf8) {
  jwt_tool::claim_set claims;
  EXPECT_EQ(usage_message([&] {
              claims.add("name", "caf\xe9", "\"name=caf\xe9\"");
            }).rfind("claim \"name\" from ", 0),
            0u);
  EXPECT_NE(usage_message([&] { claims.add("caf\xe9", 1, "x"); }), "");
  EXPECT_TRUE(claims.claims().empty());
}

TEST(ParseTime, AbsoluteAndRelative) {
  const std::int64_t now = 1000000;
  const struct {
    const char* text;
    std::int64_t expected;
  } rows[] = {
      {"+15m", now + 900},
      {"+1h", now + 3600},
      {"-30s", now - 30},
      {"+7d", now + 7 * 86400},
      {"+90", now + 90},
      {"-0s", now},
      {"1700000000", 1700000000},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(jwt_tool::parse_time(row.text, now, "--exp"), row.expected);
  }
}

TEST(ParseTime, RefusesAnythingElse) {
  const std::int64_t now = 1000000;
  const std::string malformed = ": expected a NumericDate (seconds since 1970) or a relative "
                                "time such as +15m, +1h, -30s, +7d";
  const struct {
    const char* text;
    std::string message;
  } rows[] = {
      {"", "--exp \"\"" + malformed},
      {"15m", "--exp \"15m\"" + malformed}, // a unit needs a sign: 15 alone is a date
      {"+", "--exp \"+\"" + malformed},
      {"+m", "--exp \"+m\"" + malformed},
      {"+-5", "--exp \"+-5\"" + malformed},
      {"+5x", "--exp \"+5x\"" + malformed},
      {"+5 m", "--exp \"+5 m\"" + malformed},
      {"1.5", "--exp \"1.5\"" + malformed},
      {"now", "--exp \"now\"" + malformed},
      {"9223372036854775808", "--exp \"9223372036854775808\" is too far in the future"},
      {"+9223372036854775807", "--exp \"+9223372036854775807\" is too far in the future"},
      {"+106751991167301d", "--exp \"+106751991167301d\" is too far in the future"},
      {"-1000001s", "--exp \"-1000001s\" lies before 1970"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(usage_message([&] { jwt_tool::parse_time(row.text, now, "--exp"); }), row.message);
  }
}

TEST(ParseLeeway, SecondsWithOptionalUnit) {
  EXPECT_EQ(jwt_tool::parse_leeway("30"), 30u);
  EXPECT_EQ(jwt_tool::parse_leeway("30s"), 30u);
  EXPECT_EQ(jwt_tool::parse_leeway("5m"), 300u);
  EXPECT_EQ(jwt_tool::parse_leeway("2d"), 172800u);
  EXPECT_EQ(jwt_tool::parse_leeway("4294967295"), 4294967295u);
  for (const char* text : {"", "-1", "+5", "5x", "1.5"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(usage_message([&] { jwt_tool::parse_leeway(text); }).find("expected seconds"),
              std::string::npos);
  }
  EXPECT_NE(usage_message([] { jwt_tool::parse_leeway("4294967296"); }).find("too large"),
            std::string::npos);
  EXPECT_NE(
      usage_message([] { jwt_tool::parse_leeway("99999999999999999999d"); }).find("too large"),
      std::string::npos);
}

TEST(FormatUtc, KnownDates) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } rows[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(jwt_tool::format_utc(row.seconds), std::optional<std::string>(row.text));
  }
  for (std::int64_t outside :
       {std::int64_t{253402300800}, std::int64_t{-62167219201},
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(outside);
    EXPECT_FALSE(jwt_tool::format_utc(outside));
  }
}

TEST(FormatUtc, AgreesWithGmtime) {
  // Steps of a prime number of seconds cover every month, leap day and hour.
  for (std::int64_t t = -2208988800; t < 4102444800; t += 7776013) {
    SCOPED_TRACE(t);
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &tm);
    EXPECT_EQ(jwt_tool::format_utc(t), std::optional<std::string>(expected));
  }
}

TEST(DescribeOffset, TwoLargestUnits) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } rows[] = {
      {0, "now"},          {1, "in 1s"},
      {899, "in 14m 59s"}, {-90061, "1d 1h ago"},
      {3600, "in 1h"},     {86405, "in 1d"}, // the seconds lie beyond the two largest units
      {-61, "1m 1s ago"},  {std::numeric_limits<std::int64_t>::min(), "106751991167300d 15h ago"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(jwt_tool::describe_offset(row.seconds), row.text);
  }
}

TEST(NumericDate, IntegersAndFiniteNumbers) {
  EXPECT_EQ(jwt_tool::numeric_date(json(5)), 5);
  EXPECT_EQ(jwt_tool::numeric_date(json(-5)), -5);
  EXPECT_EQ(jwt_tool::numeric_date(json(1.9)), 1);
  EXPECT_EQ(jwt_tool::numeric_date(json(-1.5)), -2);
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(jwt_tool::numeric_date(json(max)), max);
  EXPECT_EQ(jwt_tool::numeric_date(json(min)), min);
  // Beyond 64 bits the library takes a date for the far future or past, and so does the tool.
  EXPECT_EQ(jwt_tool::numeric_date(json(std::uint64_t{1} << 63)), max);
  EXPECT_EQ(jwt_tool::numeric_date(json(std::numeric_limits<std::uint64_t>::max())), max);
  EXPECT_EQ(jwt_tool::numeric_date(json(9223372036854775808.0)), max);
  EXPECT_EQ(jwt_tool::numeric_date(json(1e300)), max);
  EXPECT_EQ(jwt_tool::numeric_date(json(-1e300)), min);
  EXPECT_EQ(jwt_tool::numeric_date(json(-9223372036854775808.0)), min);
  for (const json& value : {json("5"), json(true), json(nullptr), json::array(), json::object()}) {
    SCOPED_TRACE(value.dump());
    EXPECT_FALSE(jwt_tool::numeric_date(value));
  }
}

TEST(NumericDate, DescribedAsTheToolShowsIt) {
  const struct {
    json value;
    const char* text;
  } rows[] = {
      {json(1767225600), "2026-01-01T00:00:00Z  in 5m"},
      {json(1767225600.5), "2026-01-01T00:00:00Z  in 5m"},
      {json(1767225000), "2025-12-31T23:50:00Z  5m ago"},
      {json(1e300), "beyond the year 9999"},
      {json(std::uint64_t{1} << 63), "beyond the year 9999"},
      {json(253402300800), "beyond the year 9999"},
      {json(-1e300), "before the year 0000"},
      {json("soon"), "not a NumericDate"},
      {json(nullptr), "not a NumericDate"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value.dump());
    EXPECT_EQ(jwt_tool::describe_date(row.value, 1767225300), row.text);
  }
}

TEST(ParseAlgorithm, NamesIgnoringCase) {
  EXPECT_EQ(jwt_tool::parse_algorithm("hs256", false), jwt::algorithm::HS256);
  EXPECT_EQ(jwt_tool::parse_algorithm("Es512", false), jwt::algorithm::ES512);
  EXPECT_EQ(jwt_tool::parse_algorithm("NONE", true), jwt::algorithm::NONE);
  EXPECT_EQ(jwt_tool::parse_algorithm("eddsa", false), jwt::algorithm::EdDSA);
  EXPECT_EQ(jwt_tool::parse_algorithm("PS384", false), jwt::algorithm::PS384);
  EXPECT_EQ(jwt_tool::parse_algorithm("es256k", false), jwt::algorithm::ES256K);

  EXPECT_EQ(usage_message([] { jwt_tool::parse_algorithm("HS999", true); }),
            "unknown algorithm \"HS999\"; known: HS256, HS384, HS512, RS256, RS384, RS512, "
            "ES256, ES384, ES512, PS256, PS384, PS512, EdDSA, ES256K, Ed25519, Ed448, none");
  EXPECT_EQ(usage_message([] { jwt_tool::parse_algorithm("", false); }),
            "unknown algorithm \"\"; known: HS256, HS384, HS512, RS256, RS384, RS512, ES256, "
            "ES384, ES512, PS256, PS384, PS512, EdDSA, ES256K, Ed25519, Ed448");
  EXPECT_EQ(usage_message([] { jwt_tool::parse_algorithm("none", false); }),
            "the none algorithm is never accepted: an unsigned token proves nothing");
}

TEST(Keys, PemDetectionAndTrim) {
  EXPECT_TRUE(jwt_tool::looks_like_pem("-----BEGIN PUBLIC KEY-----\nMFk...\n"));
  EXPECT_TRUE(jwt_tool::looks_like_pem("\n  -----BEGIN EC PRIVATE KEY-----"));
  EXPECT_FALSE(jwt_tool::looks_like_pem("-----BEGIN"));
  // Text before the block is skipped by the library's PEM readers, so the
  // tool takes such a file for PEM too.
  EXPECT_TRUE(jwt_tool::looks_like_pem("Comment: issuer key\n-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(jwt_tool::looks_like_pem("secret -----BEGIN PUBLIC KEY-----"));
  EXPECT_FALSE(jwt_tool::looks_like_pem("----BEGIN PUBLIC KEY-----"));
  EXPECT_FALSE(jwt_tool::looks_like_pem(""));

  EXPECT_EQ(jwt_tool::trim(" \t a.b.c\r\n"), "a.b.c");
  EXPECT_EQ(jwt_tool::trim("\n\n"), "");
}

TEST(JsonText, EscapesEverythingOutsidePrintableAscii) {
  const std::string text = jwt_tool::json_text(json{{"n", "\x1b[31m\xc3\xa9\x7f"}});
  EXPECT_EQ(text, "{\n  \"n\": \"\\u001b[31m\\u00e9\\u007f\"\n}");
  // Invalid UTF-8 is replaced rather than thrown.
  EXPECT_EQ(jwt_tool::json_text(json("\xff")), "\"\\ufffd\"");
}

TEST(JsonLine, OneShortLine) {
  EXPECT_EQ(jwt_tool::json_line(json{{"a", {1, 2}}, {"b", "\n\xc3\xa9"}}),
            "{\"a\":[1,2],\"b\":\"\\n\\u00e9\"}");
  const std::string cut = jwt_tool::json_line(json(std::string(200, 'x')), 20);
  EXPECT_EQ(cut, "\"" + std::string(16, 'x') + "...");
}

TEST(Printable, EscapesBytesOutsidePrintableAscii) {
  EXPECT_EQ(jwt_tool::printable("a\x1b[0m\x7f\xff~"), "a\\x1b[0m\\x7f\\xff~");
  // The JSON library quotes the input where it stopped; the message is escaped.
  json out;
  std::string error;
  ASSERT_FALSE(jwt_tool::parse_json_bounded("{\"a\":\"\xff\x1b\"}", out, error));
  EXPECT_EQ(error.find('\xff'), std::string::npos);
  EXPECT_NE(error.find("\\xff"), std::string::npos) << error;
}

} // namespace

TEST(TokenText, BearerPrefixAndWhiteSpace) {
  const struct {
    const char* text;
    bool from_stdin;
    const char* token;
    const char* note;
  } rows[] = {
      {"a.b.c", false, "a.b.c", ""},
      {"a.b.c\n", true, "a.b.c", ""},
      {"a.b.c\r\n", true, "a.b.c", ""},
      {"a.b.c\n", false, "a.b.c", "white space around the token was removed"},
      {"a.b.c\n\n", true, "a.b.c", "white space around the token was removed"},
      {" a.b.c", true, "a.b.c", "white space around the token was removed"},
      {"Bearer a.b.c", false, "a.b.c", "the \"Bearer\" prefix before the token was removed"},
      {"  BEARER\ta.b.c\n", true, "a.b.c", "the \"Bearer\" prefix before the token was removed"},
      // Only a whole word followed by white space is the prefix.
      {"Bearera.b.c", false, "Bearera.b.c", ""},
      {"Bearer", false, "Bearer", ""},
      {"Bearer ", false, "Bearer", "white space around the token was removed"},
      {"", true, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(jwt_tool::printable(r.text));
    std::string note;
    EXPECT_EQ(jwt_tool::token_text(r.text, r.from_stdin, note), r.token);
    EXPECT_EQ(note, r.note);
  }
}

TEST(MaxAge, Durations) {
  EXPECT_EQ(jwt_tool::parse_max_age("90"), 90);
  EXPECT_EQ(jwt_tool::parse_max_age("5m"), 300);
  EXPECT_EQ(jwt_tool::parse_max_age("2d"), 172800);
  EXPECT_EQ(jwt_tool::parse_max_age("0"), 0);
  EXPECT_EQ(usage_message([] { jwt_tool::parse_max_age("-1"); }),
            "--max-age \"-1\": expected seconds, or a count with a unit such as 30s, 5m, 1h, 1d");
  EXPECT_EQ(usage_message([] { jwt_tool::parse_max_age("99999999999999999999"); }),
            "--max-age \"99999999999999999999\" is too large");
}

namespace {

TEST(Timeout, MillisecondsInSixtyFourBitsAndNeverZero) {
  EXPECT_EQ(jwt_tool::parse_timeout("1", "--timeout"), 1000);
  EXPECT_EQ(jwt_tool::parse_timeout("2m", "--timeout"), 120000);
  // 2^32 / 1000 seconds and more: a 32-bit count of milliseconds would wrap.
  EXPECT_EQ(jwt_tool::parse_timeout("4294968s", "--timeout"), 4294968000);
  EXPECT_EQ(jwt_tool::parse_timeout("100000d", "--connect-timeout"), 8640000000000);
  const struct {
    const char* text;
    const char* option;
    const char* words;
  } refused[] = {
      {"0", "--timeout", "--timeout \"0\": a timeout must be longer than 0 seconds"},
      {"0s", "--connect-timeout", "--connect-timeout \"0s\": a timeout must be longer"},
      {"9223372036854776s", "--timeout", "--timeout \"9223372036854776s\" is too large"},
      {"99999999999999999999", "--timeout", "is too large"},
      {"5x", "--timeout", "--timeout \"5x\": expected seconds"},
      {"", "--timeout", "--timeout \"\": expected seconds"},
  };
  for (const auto& c : refused) {
    const std::string message = usage_message([&] { jwt_tool::parse_timeout(c.text, c.option); });
    EXPECT_NE(message.find(c.words), std::string::npos) << c.text << ": " << message;
  }
}

TEST(ClosestName, SuggestsOnlyNearNames) {
  const std::vector<std::string> options = {
      "--iss", "--aud", "--sub", "--alg", "--typ-optional", "--timeout", "--connect-timeout"};
  const struct {
    const char* word;
    const char* closest;
  } cases[] = {
      {"--isss", "--iss"},        {"--typ-optinal", "--typ-optional"},
      {"--timeuot", "--timeout"}, {"--connect-timout", "--connect-timeout"},
      {"--verbose", ""},          {"--x", ""},
      {"--sbu", "--sub"},         {"--atyp-optional", "--typ-optional"},
      {"--lag", "--alg"},         {"--timeout", "--timeout"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jwt_tool::closest_name(c.word, options), c.closest) << c.word;
  }
  EXPECT_EQ(jwt_tool::closest_name("verfy", {"encode", "decode", "verify", "key"}), "verify");
}

TEST(RefusalText, MalformedTokensAndMissingTypInTheirOwnWords) {
  constexpr std::int64_t now = 1714563600; // 2024-05-01T11:40:00Z
  const auto record = [](std::error_code code, jwt::failure_step step, const char* member,
                         const char* expected, const char* found) {
    jwt::failure why;
    why.code = code;
    why.condition = code.default_error_condition();
    why.step = step;
    why.member = member;
    why.expected = expected;
    why.found = found;
    return why;
  };
  using jwt::failure_step;
  const struct {
    jwt::failure why;
    std::string text;
  } cases[] = {
      {record(jwt::DecodeErrc::JsonParseFailed, failure_step::header, "", "one JSON object", ""),
       "malformed token: json parse failed (header: expected one JSON object)"},
      {record(jwt::DecodeErrc::TypeMismatch, failure_step::header, "typ", "\"JWT\"", "\"at+jwt\""),
       "token refused: type mismatch (header: typ expected \"JWT\", found \"at+jwt\")"},
      {record(jwt::VerificationErrc::InvalidIssuer, failure_step::claims, "iss", "\"a\"",
              "\"\\u001b\""),
       "token refused: invalid issuer (claims: iss expected \"a\", found \"\\u001b\")"},
      // A time claim's NumericDate is given as a date as well, and only a NumericDate.
      {record(jwt::VerificationErrc::TokenExpired, failure_step::claims, "exp",
              "a NumericDate no earlier than 1714563600", "1714560000"),
       "token refused: token expired (claims: exp expected a NumericDate no earlier than "
       "1714563600, found 1714560000 (2024-05-01T10:40:00Z, 1h ago))"},
      {record(jwt::VerificationErrc::ImmatureSignature, failure_step::claims, "nbf", "",
              "\"soon\""),
       "token refused: immature signature (claims: nbf found \"soon\")"},
      {record(jwt::VerificationErrc::InvalidIssuer, failure_step::claims, "iss", "\"a\"", "5"),
       "token refused: invalid issuer (claims: iss expected \"a\", found 5)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jwt_tool::refusal_text(c.why, now), c.text);
  }
  jwt::failure why =
      record(jwt::DecodeErrc::TypeHeaderMissing, failure_step::header, "typ", "\"JWT\"", "absent");
  const std::string typ = jwt_tool::refusal_text(why, now);
  EXPECT_EQ(typ.rfind("token refused: ", 0), 0u) << typ;
  EXPECT_NE(typ.find("not malformed"), std::string::npos) << typ;
  EXPECT_NE(typ.find("--typ-optional"), std::string::npos) << typ;
  why.alg = "HS256";
  why.kid = "\"k1\"";
  EXPECT_EQ(jwt_tool::failure_detail(why, now),
            "header: typ expected \"JWT\", found absent; alg HS256, kid \"k1\"");
}

} // namespace

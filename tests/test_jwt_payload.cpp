// The claims payload: claim operations and their name index, the JSON
// rendering rules a signature depends on, and decoding of received payloads,
// hostile ones included.
#include <jwt/payload.hpp>

#include <jwt/jwt.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"
#include "support/token_text.hpp"

namespace {

using jwt::DecodeErrc;
using jwt::registered_claims;
using jwt_test::b64url;
using jwt_test::nested;
using nlohmann::json;

jwt::jwt_payload decoded(const std::string& json_text) {
  jwt::jwt_payload p;
  p.decode(b64url(json_text));
  return p;
}

TEST(PayloadClaims, EmptyPayloadRendersAsEmptyObject) {
  jwt::jwt_payload p;
  EXPECT_EQ(jwt::to_json_str(p), "{}");
  EXPECT_EQ(p.base64_encode(), "e30");
  EXPECT_TRUE(p.add_claim("sub", "x"));
  EXPECT_TRUE(p.remove_claim("sub"));
  EXPECT_EQ(jwt::to_json_str(p), "{}");
  EXPECT_FALSE(p.remove_claim("never-added"));
}

TEST(PayloadClaims, MembersComeInByteOrderOfTheirNames) {
  jwt::jwt_payload p;
  p.add_claim("sub", "admin");
  p.add_claim("id", "a-b-c-d-e-f-1-2-3");
  p.add_claim("iat", 1513862371);
  EXPECT_EQ(jwt::to_json_str(p), R"({"iat":1513862371,"id":"a-b-c-d-e-f-1-2-3","sub":"admin"})");

  jwt::jwt_payload q;
  for (const char* name : {"\xc3\xa9t\xc3\xa9", "b", "aud", "ab", "a", "EXP", "Z", "_"}) {
    q.add_claim(name, 1);
  }
  // Upper case first, a prefix before its extensions, multi-byte UTF-8 last.
  EXPECT_EQ(
      jwt::to_json_str(q),
      "{\"EXP\":1,\"Z\":1,\"_\":1,\"a\":1,\"ab\":1,\"aud\":1,\"b\":1,\"\xc3\xa9t\xc3\xa9\":1}");
}

TEST(PayloadClaims, ValueTypes) {
  jwt::jwt_payload p;
  const std::string text = "text";
  const char* cstr = "cstr";
  const std::chrono::system_clock::time_point epoch{};
  p.add_claim("a_literal", "lit");
  p.add_claim("b_string", text);
  p.add_claim("c_cstr", cstr);
  p.add_claim("d_view", jwt::string_view("viewed text", 6));
  p.add_claim("e_stdview", std::string_view("std"));
  p.add_claim("f_int", -5);
  p.add_claim("g_ll", std::numeric_limits<long long>::min());
  p.add_claim("h_u64", std::numeric_limits<std::uint64_t>::max());
  p.add_claim("i_bool", true);
  p.add_claim("j_time", epoch + std::chrono::milliseconds(10700));
  p.add_claim("k_before_epoch", epoch - std::chrono::milliseconds(1500)); // toward zero
  p.add_claim("l_array", std::vector<std::string>{"x", "y"});
  p.add_claim("m_json", json{{"n", nullptr}, {"f", 1.5}});
  p.add_claim(registered_claims::issuer, "iss-by-enum");
  EXPECT_EQ(jwt::to_json_str(p),
            R"({"a_literal":"lit","b_string":"text","c_cstr":"cstr","d_view":"viewed",)"
            R"("e_stdview":"std","f_int":-5,"g_ll":-9223372036854775808,)"
            R"("h_u64":18446744073709551615,"i_bool":true,"iss":"iss-by-enum","j_time":10,)"
            R"("k_before_epoch":-1,"l_array":["x","y"],"m_json":{"f":1.5,"n":null}})");
}

TEST(PayloadClaims, StringEscapingFollowsTheTokenRules) {
  struct row {
    std::string value;
    std::string rendered; // the JSON string, quotes included
  };
  const row rows[] = {
      {"a/b", R"("a/b")"}, // the solidus is not escaped
      {"line\nfeed", R"("line\nfeed")"},
      {"\b\t\f\r", R"("\b\t\f\r")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"\x7f", "\"\x7f\""},                         // DEL is copied
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},           // non-ASCII copied, never \u
      {"\xf0\x9f\x94\x91", "\"\xf0\x9f\x94\x91\""}, // four-byte UTF-8
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},         // U+2028 copied as well
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rendered);
    jwt::jwt_payload p;
    p.add_claim("v", jwt::string_view(r.value.data(), r.value.size()));
    EXPECT_EQ(jwt::to_json_str(p), "{\"v\":" + r.rendered + "}");
    // The same bytes come back out of the segment.
    jwt::jwt_payload back;
    back.decode(p.base64_encode());
    EXPECT_EQ(back.get_claim_value<std::string>("v"), r.value);
  }
}

TEST(PayloadClaims, InvalidUtf8IsStoredButNeverRendered) {
  for (const char* bad : {"\xff", "ab\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
    jwt::jwt_payload value;
    EXPECT_TRUE(value.add_claim("sub", bad));
    jwt::jwt_payload name;
    EXPECT_TRUE(name.add_claim(bad, "x"));
    for (const jwt::jwt_payload* p : {&value, &name}) {
      try {
        (void)jwt::to_json_str(*p);
        ADD_FAILURE() << "rendered";
      } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 316);
      }
      EXPECT_THROW((void)p->base64_encode(), json::type_error);
      std::ostringstream os;
      EXPECT_THROW(os << *p, json::type_error);
    }
  }
}

TEST(PayloadClaims, PrettyRenderingDiffersOnlyInWhitespace) {
  jwt::jwt_payload p;
  p.add_claim("sub", "two words");
  p.add_claim("aud", std::vector<int>{1, 2});
  const std::string compact = jwt::to_json_str(p);
  const std::string pretty = jwt::to_json_str(p, true);
  EXPECT_EQ(compact, R"({"aud":[1,2],"sub":"two words"})");
  EXPECT_EQ(pretty, "{\n  \"aud\": [\n    1,\n    2\n  ],\n  \"sub\": \"two words\"\n}");
  EXPECT_EQ(json::parse(pretty), json::parse(compact));
}

TEST(PayloadClaims, AddWithAndWithoutOverwrite) {
  jwt::jwt_payload p;
  EXPECT_TRUE(p.add_claim("sub", "a"));
  EXPECT_FALSE(p.add_claim("sub", "b"));
  EXPECT_EQ(p.get_claim_value<std::string>("sub"), "a");
  EXPECT_TRUE(p.add_claim("sub", "c", true));
  EXPECT_EQ(jwt::to_json_str(p), R"({"sub":"c"})");
  EXPECT_TRUE(p.add_claim("sub", 7, true)); // another type
  EXPECT_EQ(jwt::to_json_str(p), R"({"sub":7})");
}

TEST(PayloadClaims, RegisteredClaimForms) {
  jwt::jwt_payload p;
  for (const char* n : {"iss", "sub", "id"}) {
    p.add_claim(n, "v");
  }
  p.add_claim("iat", 1513862371);
  p.add_claim(registered_claims::expiration, std::chrono::system_clock::now());
  EXPECT_TRUE(p.has_claim(registered_claims::expiration));
  EXPECT_TRUE(p.remove_claim("exp"));
  EXPECT_FALSE(p.has_claim(registered_claims::expiration));
  EXPECT_TRUE(p.remove_claim(registered_claims::subject));
  EXPECT_FALSE(p.has_claim("sub"));
  EXPECT_EQ(p.get_claim_value<std::uint64_t>(registered_claims::issued_at), 1513862371u);
}

// Claim names are unique ignoring ASCII case: a case variant is the stored claim.
TEST(PayloadClaims, CaseVariantsAddressTheStoredClaim) {
  jwt::jwt_payload p;
  p.add_claim("exp", 1);
  EXPECT_TRUE(p.has_claim("EXP"));
  EXPECT_TRUE(p.has_claim("Exp"));
  EXPECT_FALSE(p.add_claim("Exp", 2)); // without overwrite: nothing changes
  EXPECT_EQ(jwt::to_json_str(p), R"({"exp":1})");

  EXPECT_EQ(p.get_claim_value<std::uint64_t>("EXP"), 1u);
  ASSERT_NE(p.find_claim("eXp"), nullptr);
  EXPECT_EQ(*p.find_claim("eXp"), 1);

  // With overwrite the value moves to the new spelling; one member only.
  EXPECT_TRUE(p.add_claim("EXP", 2, true));
  EXPECT_EQ(jwt::to_json_str(p), R"({"EXP":2})");
  EXPECT_EQ(p.get_claim_value<std::uint64_t>(registered_claims::expiration), 2u);

  // The payload so built decodes again: no duplicate names.
  std::error_code ec;
  jwt::jwt_payload back;
  back.decode(p.base64_encode(), ec);
  EXPECT_FALSE(ec) << ec.message();

  EXPECT_TRUE(p.remove_claim("eXp")); // whatever the stored spelling
  EXPECT_EQ(jwt::to_json_str(p), "{}");
  EXPECT_FALSE(p.has_claim("exp"));
  EXPECT_TRUE(p.add_claim("exp", 3)); // the name index agrees: the name is free again
}

// Random claim operations on names that are case variants of each other,
// checked after every step against a model keyed by the folded name: the
// name index and the claims always agree, copies are independent, and the
// result decodes back to the same claims. Names with and without capital
// letters come and go, so the payload moves between its two ways of finding
// names (the object alone, and the index kept beside it).
TEST(PayloadClaims, NameIndexAgreesWithAModelOverRandomOperations) {
  const std::vector<std::string> pool = {"",
                                         "a",
                                         "A",
                                         "b",
                                         "B",
                                         "ab",
                                         "aB",
                                         "Ab",
                                         "AB",
                                         "abc",
                                         "ABC",
                                         "_",
                                         "[",
                                         "`",
                                         "z",
                                         "Z",
                                         "\xc3\xa9",
                                         "\xc3\x89",
                                         std::string("a\0", 2),
                                         std::string("A\0", 2),
                                         "exp",
                                         "EXP",
                                         "eXp"};
  const auto fold = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return s;
  };
  std::map<std::string, std::pair<std::string, int>> model; // folded name: spelling, value
  const auto check = [&](const jwt::jwt_payload& p,
                         const std::map<std::string, std::pair<std::string, int>>& m) {
    json expected = json::object();
    for (const auto& entry : m) {
      expected[entry.second.first] = entry.second.second;
    }
    EXPECT_EQ(p.create_json_obj(), expected);
    for (const auto& name : pool) {
      const auto it = m.find(fold(name));
      EXPECT_EQ(p.has_claim(name), it != m.end()) << ::testing::PrintToString(name);
      const json* value = p.find_claim(name);
      if (it == m.end()) {
        EXPECT_EQ(value, nullptr);
      } else {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, it->second.second);
        EXPECT_EQ(p.get_claim_value<int>(name), it->second.second);
      }
    }
  };

  std::mt19937 rng(20261222);
  jwt::jwt_payload p;
  for (int step = 0; step < 2000; ++step) {
    const std::string& name = pool[rng() % pool.size()];
    const int value = static_cast<int>(rng() % 1000);
    const auto it = model.find(fold(name));
    const unsigned op = rng() % 4;
    SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(op) + ", name " +
                 ::testing::PrintToString(name));
    if (op == 3) {
      EXPECT_EQ(p.remove_claim(name), it != model.end());
      if (it != model.end()) {
        model.erase(it);
      }
    } else {
      const bool overwrite = op == 2;
      const bool stored = it == model.end() || overwrite;
      EXPECT_EQ(p.add_claim(name, value, overwrite), stored);
      if (stored) {
        model[fold(name)] = {name, value};
      }
    }
    check(p, model);
    if (step % 250 == 0) {
      // A copy is independent of the original; decoding gives the same claims.
      jwt::jwt_payload copy = p;
      copy.add_claim("copy-only", 1);
      EXPECT_FALSE(p.has_claim("COPY-ONLY"));
      jwt::jwt_payload moved = std::move(copy);
      EXPECT_TRUE(moved.has_claim("Copy-Only"));
      jwt::jwt_payload back;
      std::error_code ec;
      back.decode(p.base64_encode(), ec);
      EXPECT_FALSE(ec) << ec.message();
      check(back, model);
      // The operations go on with the decoded payload or with a copy
      // assigned over it, so that they also run on a decoded name index and
      // on one rebuilt by a copy.
      if (step % 500 == 0) {
        p = std::move(back);
      } else {
        jwt::jwt_payload assigned;
        assigned.add_claim("replaced", 1);
        assigned = p;
        p = assigned;
      }
      check(p, model);
    }
  }
}

TEST(PayloadClaims, ReadingAnAbsentOrMistypedClaimThrowsJsonErrors) {
  jwt::jwt_payload p;
  p.add_claim("sub", "admin");
  p.add_claim("exp", 5);
  EXPECT_THROW((void)p.get_claim_value<std::string>("iss"), json::out_of_range);
  EXPECT_THROW((void)p.get_claim_value<std::uint64_t>("sub"), json::type_error);
  EXPECT_THROW((void)p.get_claim_value<std::string>("exp"), json::type_error);
  EXPECT_EQ(p.find_claim("iss"), nullptr);
  EXPECT_EQ(p.find_claim(registered_claims::subject)->get<std::string>(), "admin");
}

TEST(PayloadClaims, CaseCompareOrdersLikeStrcasecmpOverWholeViews) {
  const jwt::jwt_payload::case_compare less;
  struct row {
    std::string a, b;
    bool a_less_b, b_less_a;
  };
  const row rows[] = {
      {"abc", "ABC", false, false},                   // equivalent
      {"a", "B", true, false},                        // folded before comparing
      {"ab", "abc", true, false},                     // a prefix first
      {"", "a", true, false},                         //
      {"[", "A", true, false},                        // '[' (0x5b) before 'a' (0x61)
      {"a", "\xff", true, false},                     // bytes unsigned
      {"\xc3\x89", "\xc3\xa9", true, false},          // no folding outside ASCII
      {"exp", std::string("exp\0x", 5), true, false}, // NUL is an ordinary byte
      {std::string("a\0b", 3), std::string("a\0c", 3), true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.a) + " vs " + ::testing::PrintToString(r.b));
    EXPECT_EQ(less(r.a, r.b), r.a_less_b);
    EXPECT_EQ(less(r.b, r.a), r.b_less_a);
    EXPECT_EQ(less(jwt::string_view(r.a), r.b), r.a_less_b);
    EXPECT_EQ(less(r.a, jwt::string_view(r.b)), r.a_less_b);
  }
}

TEST(PayloadDecoding, ReceivedClaims) {
  const jwt::jwt_payload p =
      decoded(R"({"sub":"admin","exp":1513863371,"iat":1513862371,"aud":["a","b"]})");
  EXPECT_EQ(p.get_claim_value<std::uint64_t>(registered_claims::expiration), 1513863371u);
  EXPECT_EQ(p.get_claim_value<std::string>("sub"), "admin");
  for (const char* n : {"sub", "exp", "iat", "aud", "AUD"}) {
    EXPECT_TRUE(p.has_claim(n)) << n;
  }
  EXPECT_EQ(jwt::to_json_str(p),
            R"({"aud":["a","b"],"exp":1513863371,"iat":1513862371,"sub":"admin"})");
}

TEST(PayloadDecoding, RoundTripGivesEqualClaimsAndNames) {
  jwt::jwt_payload p;
  p.add_claim("sub", "admin");
  p.add_claim("nested", json{{"k", {1, 2, {{"x", "y"}}}}});
  p.add_claim("Upper", 1);
  const std::string seg = p.base64_encode();
  EXPECT_EQ(p.base64_decode(seg), jwt::to_json_str(p));
  jwt::jwt_payload back;
  back.decode(seg);
  EXPECT_EQ(back.create_json_obj(), p.create_json_obj());
  for (const char* n : {"sub", "nested", "upper"}) {
    EXPECT_TRUE(back.has_claim(n)) << n;
  }
  EXPECT_EQ(back.base64_encode(), seg);
}

TEST(PayloadDecoding, DecodingReplacesEarlierClaims) {
  jwt::jwt_payload p;
  p.add_claim("old", 1);
  p.decode(b64url(R"({"new":2})"));
  EXPECT_FALSE(p.has_claim("old"));
  EXPECT_EQ(jwt::to_json_str(p), R"({"new":2})");
  EXPECT_TRUE(p.add_claim("old", 1)); // the name index was replaced as well
}

// nlohmann::json keeps the last of repeated identical names, one of the two
// behaviours RFC 7519 section 4 allows; pinned so that a change of JSON
// library cannot silently turn it into first-wins.
TEST(PayloadDecoding, RepeatedIdenticalNamesKeepTheLastValue) {
  const jwt::jwt_payload p = decoded(R"({"sub":"first","exp":1,"sub":"second","exp":2})");
  EXPECT_EQ(p.get_claim_value<std::string>("sub"), "second");
  EXPECT_EQ(p.get_claim_value<std::uint64_t>("exp"), 2u);
  EXPECT_EQ(jwt::to_json_str(p), R"({"exp":2,"sub":"second"})");
}

TEST(PayloadDecoding, ACaseVariantOfARegisteredNameIsThatClaim) {
  const jwt::jwt_payload p = decoded(R"({"EXP":1513863371,"Iss":"me"})");
  EXPECT_TRUE(p.has_claim(registered_claims::expiration));
  EXPECT_EQ(p.get_claim_value<std::uint64_t>(registered_claims::expiration), 1513863371u);
  EXPECT_EQ(p.get_claim_value<std::string>(registered_claims::issuer), "me");
}

// Every malformed payload gives a DecodeErrc from the error-code form, a
// DecodeError with that code from the throwing form, and leaves the payload
// as it was.
TEST(PayloadDecoding, HostileSegments) {
  const std::string big_valid = R"({"sub":")" + std::string(1 << 20, 'a') + "\"}";
  struct row {
    const char* what;
    std::string segment; // already Base64URL
    DecodeErrc expected;
  };
  const row rows[] = {
      // Not JSON.
      {"empty segment", "", DecodeErrc::JsonParseFailed},
      {"text", b64url("not json"), DecodeErrc::JsonParseFailed},
      {"truncated", b64url(R"({"sub":"x")"), DecodeErrc::JsonParseFailed},
      {"trailing comma", b64url(R"({"sub":"x",})"), DecodeErrc::JsonParseFailed},
      {"comment", b64url(R"({"sub":"x"/*c*/})"), DecodeErrc::JsonParseFailed},
      {"invalid Base64URL", "%%%%$$$$", DecodeErrc::JsonParseFailed},
      {"NUL after the object", b64url(std::string(R"({"sub":"x"})") + '\0' + "garbage"),
       DecodeErrc::JsonParseFailed},
      {"raw NUL in a name", b64url(std::string("{\"s\0b\":1}", 9)), DecodeErrc::JsonParseFailed},
      {"invalid UTF-8 in a value", b64url("{\"sub\":\"\xff\"}"), DecodeErrc::JsonParseFailed},
      {"invalid UTF-8 in a name", b64url("{\"\xc3\":1}"), DecodeErrc::JsonParseFailed},
      {"overlong encoding", b64url("{\"sub\":\"\xc0\xaf\"}"), DecodeErrc::JsonParseFailed},
      {"lone surrogate escape", b64url(R"({"sub":"\ud800"})"), DecodeErrc::JsonParseFailed},
      {"number overflow", b64url(R"({"exp":1e400})"), DecodeErrc::JsonParseFailed},
      {"100000 levels", b64url(R"({"x":)" + nested(100000) + "}"), DecodeErrc::JsonParseFailed},
      {"one level too deep", b64url(R"({"x":)" + nested(jwt::detail::max_json_depth) + "}"),
       DecodeErrc::JsonParseFailed},
      {"100000 levels of objects", b64url([] {
         std::string s;
         for (int i = 0; i < 100000; ++i) {
           s += "{\"a\":";
         }
         return s + "1" + std::string(100000, '}');
       }()),
       DecodeErrc::JsonParseFailed},
      {"1 MB of garbage", b64url(std::string(1 << 20, '{')), DecodeErrc::JsonParseFailed},
      // Valid JSON that is not an object.
      {"null", b64url("null"), DecodeErrc::JsonParseFailed},
      {"true", b64url("true"), DecodeErrc::JsonParseFailed},
      {"number", b64url("1513863371"), DecodeErrc::JsonParseFailed},
      {"string", b64url(R"("sub")"), DecodeErrc::JsonParseFailed},
      {"empty array", b64url("[]"), DecodeErrc::JsonParseFailed},
      {"array of objects", b64url(R"([{"sub":"x"}])"), DecodeErrc::JsonParseFailed},
      // Names equal ignoring case.
      {"exp and EXP", b64url(R"({"exp":1,"EXP":2})"), DecodeErrc::DuplicateClaims},
      {"sub and SuB", b64url(R"({"a":1,"sub":"x","SuB":"y"})"), DecodeErrc::DuplicateClaims},
      {"1 MB then a duplicate", b64url(R"({"Sub":"y",)" + big_valid.substr(1)),
       DecodeErrc::DuplicateClaims},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    jwt::jwt_payload p;
    p.add_claim("kept", "yes");
    std::error_code ec;
    EXPECT_NO_THROW(p.decode(r.segment, ec));
    EXPECT_EQ(ec, r.expected) << ec.message();
    EXPECT_EQ(jwt::to_json_str(p), R"({"kept":"yes"})");
    EXPECT_TRUE(p.has_claim("kept"));
    EXPECT_FALSE(p.has_claim("sub"));

    jwt_test::expect_decode_exception([&] { p.decode(r.segment); }, r.expected, false);
  }

  // Acceptable edge cases of the same kinds.
  std::error_code ec;
  jwt::jwt_payload p;
  p.decode(b64url(big_valid), ec);
  EXPECT_FALSE(ec) << "a 1 MB claim";
  EXPECT_EQ(p.get_claim_value<std::string>("sub").size(), std::size_t{1} << 20);
  p.decode(b64url(R"({"x":)" + nested(jwt::detail::max_json_depth - 1) + "}"), ec);
  EXPECT_FALSE(ec) << "nesting at the limit";
  const jwt::jwt_payload copy = p; // copying a value at the limit is safe
  EXPECT_EQ(copy.create_json_obj(), p.create_json_obj());
  p.decode(b64url("\xef\xbb\xbf {\"bom\":1} "), ec);
  EXPECT_FALSE(ec)
      << "a byte order mark and surrounding whitespace (RFC 8259 lets parsers skip a BOM)";
  EXPECT_EQ(jwt::to_json_str(p), R"({"bom":1})");
  p.decode(b64url("{\"nul\":\"a\\u0000b\"}"), ec);
  EXPECT_FALSE(ec) << "an escaped NUL";
  EXPECT_EQ(p.get_claim_value<std::string>("nul"), std::string("a\0b", 3));
}

} // namespace

// Integer reads of numbers that do not fit the type throw out_of_range
// instead of converting: a lifetime check that reads "exp" as an integer
// must not see 1e300 (the far future, for decode) as 0 or as INT64_MIN.
TEST(PayloadIntegerReads, NumbersThatDoNotFitAreRefused) {
  enum outcome { fits, out_of_range };
  const struct {
    const char* claims; // the value of "n"
    outcome as_u64, as_i64, as_u32, as_i32, as_u8;
  } rows[] = {
      {"0", fits, fits, fits, fits, fits},
      {"255", fits, fits, fits, fits, fits},
      {"256", fits, fits, fits, fits, out_of_range},
      {"-1", out_of_range, fits, out_of_range, fits, out_of_range},
      {"2147483648", fits, fits, fits, out_of_range, out_of_range},
      {"4294967296", fits, fits, out_of_range, out_of_range, out_of_range},
      {"9223372036854775807", fits, fits, out_of_range, out_of_range, out_of_range},
      {"9223372036854775808", fits, out_of_range, out_of_range, out_of_range, out_of_range},
      {"18446744073709551615", fits, out_of_range, out_of_range, out_of_range, out_of_range},
      {"-9223372036854775808", out_of_range, fits, out_of_range, out_of_range, out_of_range},
      // Floats: truncated toward zero when that fits.
      {"100.9", fits, fits, fits, fits, fits},
      {"-0.5", fits, fits, fits, fits, fits},
      {"-1.5", out_of_range, fits, out_of_range, fits, out_of_range},
      {"1e300", out_of_range, out_of_range, out_of_range, out_of_range, out_of_range},
      {"-1e300", out_of_range, out_of_range, out_of_range, out_of_range, out_of_range},
      {"18446744073709551616.0", out_of_range, out_of_range, out_of_range, out_of_range,
       out_of_range},
      {"9223372036854775808.0", fits, out_of_range, out_of_range, out_of_range, out_of_range},
      {"-9223372036854775808.0", out_of_range, fits, out_of_range, out_of_range, out_of_range},
  };
  const auto check = [](const jwt::jwt_payload& p, outcome expected, auto type_tag) {
    using T = decltype(type_tag);
    if (expected == fits) {
      EXPECT_NO_THROW((void)p.get_claim_value<T>("N"));
      return;
    }
    try {
      (void)p.get_claim_value<T>("n");
      ADD_FAILURE() << "converted";
    } catch (const json::out_of_range& e) {
      EXPECT_EQ(e.id, 406);
      EXPECT_NE(std::string(e.what()).find("\"n\""), std::string::npos) << e.what();
    }
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.claims);
    jwt::jwt_payload p;
    std::error_code ec;
    p.decode(b64url(std::string(R"({"n":)") + r.claims + "}"), ec);
    ASSERT_FALSE(ec);
    check(p, r.as_u64, std::uint64_t{});
    check(p, r.as_i64, std::int64_t{});
    check(p, r.as_u32, std::uint32_t{});
    check(p, r.as_i32, std::int32_t{});
    check(p, r.as_u8, std::uint8_t{});
  }
  // What fits converts as before; other types keep their exceptions.
  jwt::jwt_payload p;
  std::error_code ec;
  p.decode(b64url(R"({"n":100.9,"s":"5","b":true})"), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(p.get_claim_value<int>("n"), 100);
  EXPECT_DOUBLE_EQ(p.get_claim_value<double>("n"), 100.9);
  EXPECT_THROW((void)p.get_claim_value<std::uint64_t>("s"), json::type_error);
  EXPECT_THROW((void)p.get_claim_value<bool>("n"), json::type_error);
  EXPECT_THROW((void)p.get_claim_value<std::uint64_t>("absent"), json::out_of_range);
  EXPECT_TRUE(p.get_claim_value<bool>("b"));
}

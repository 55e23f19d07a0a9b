// The claims payload: claim operations and their name index, and the JSON
// rendering rules a signature depends on; decoding: test_payload_decoding.cpp.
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

} // namespace

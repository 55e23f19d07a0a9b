// The named-parameter holders and their factory functions.
#include <jwt/parameters.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
namespace params = jwt::params;

// The factory takes either a name or an enum value, and both end up as a jwt::algorithm in the
// holder. Empty text counts as NONE, while an unrecognised name gives UNKN, so the two cases stay
// distinguishable.
TEST(AlgorithmParam, ConvertsNamesAtOnceIgnoringCase) {
  struct row {
    const char* name;
    jwt::algorithm expected;
  };
  const row rows[] = {
      {"hs256", jwt::algorithm::HS256}, {"HS256", jwt::algorithm::HS256},
      {"Rs512", jwt::algorithm::RS512}, {"es384", jwt::algorithm::ES384},
      {"", jwt::algorithm::NONE},       {"NONE", jwt::algorithm::NONE},
      {"none", jwt::algorithm::NONE},   {"HS999", jwt::algorithm::UNKN}, // no signer: UNKN
      {"TERM", jwt::algorithm::UNKN},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(params::algorithm(r.name).get(), r.expected);
  }
  EXPECT_EQ(params::algorithm(jwt::algorithm::HS256).get(), jwt::algorithm::HS256);
}

TEST(PayloadParam, CopiesViewsAndKeepsTheFirstValueOfARepeatedName) {
  // Three pairs go in and two come out: the later "sub" is dropped instead of overwriting, so
  // "test" survives.
  const auto p = params::payload({{"sub", "test"}, {"sub", "other"}, {"iss", "x"}});
  ASSERT_EQ(p.get().size(), 2u);
  EXPECT_EQ(p.get().at("sub"), "test");

  // Views over the first three characters of longer texts: exactly those characters.
  const char* name = "subject";
  const char* value = "admins";
  // Neither view ends at a terminator, so a copy that ignored the length would give "subject" and
  // "admins".
  const auto q = params::payload({{jwt::string_view(name, 3), jwt::string_view(value, 3)}});
  ASSERT_EQ(q.get().size(), 1u);
  EXPECT_EQ(q.get().begin()->first, "sub");
  EXPECT_EQ(q.get().begin()->second, "adm");
}

TEST(PayloadParam, TakesContainersOfTheCallersType) {
  std::map<jwt::string_view, jwt::string_view> views{{"aud", "www"}, {"sub", "me"}};
  const auto copied = params::payload(views); // an lvalue is copied
  EXPECT_EQ(views.size(), 2u);
  // The holder keeps the caller's own map type, string_view keys included. Those views point at
  // string literals, so they stay valid after the move.
  const auto moved = params::payload(std::move(views));
  static_assert(std::is_same<std::decay_t<decltype(moved.get())>,
                             std::map<jwt::string_view, jwt::string_view>>::value);
  EXPECT_EQ(moved.get(), copied.get());
}

TEST(SecretParam, ViewsTheCallersKeyWithoutCopying) {
  const std::string key = "my secret";
  const auto s = params::secret(key);
  // Equal pointers mean that the holder only refers to the text, so the key must outlive the
  // holder.
  EXPECT_EQ(s.get().data(), key.data());
  EXPECT_EQ(s.get().length(), key.length());
}

TEST(KeyParam, HoldsACopyOfTheParsedKey) {
  auto k = jwt::key::secret("k");
  const auto p = params::key(k);
  k = jwt::key(); // the holder's copy stays
  EXPECT_EQ(p.get().kind(), jwt::key_kind::secret);
  // An empty key is accepted here and stays empty.
  EXPECT_TRUE(params::key(jwt::key()).get().empty());
}

TEST(AlgorithmsParam, CopiesNamesInOrderWithDuplicates) {
  // An empty list is valid for the holder; it is decode that refuses it, with EmptyAlgorithmList.
  EXPECT_TRUE(params::algorithms({}).get().empty());
  const auto twice = params::algorithms({"HS256", "HS256"});
  EXPECT_EQ(twice.get(), (std::vector<std::string>{"HS256", "HS256"}));

  char buf[] = "RS256xyz";
  const auto part = params::algorithms({jwt::string_view(buf, 5), "none"});
  // Overwriting the buffer after the call proves the copy: a holder of views would now read
  // "XXXXX". The size less one spares the terminator.
  std::memset(buf, 'X', sizeof buf - 1);
  EXPECT_EQ(part.get(), (std::vector<std::string>{"RS256", "none"}));

  // A sequence built at run time.
  std::vector<std::string> names{"ES256"};
  EXPECT_EQ(params::algorithms(std::move(names)).get(), std::vector<std::string>{"ES256"});
}

TEST(IssuerAndAudienceParams, OwnTheirTextAndMoveItOut) {
  char buf[] = "toriel.vandamox";
  auto iss = params::issuer(buf);
  // The view covers 6 of the 15 characters, so the audience is "toriel" while the issuer takes the
  // whole text.
  auto aud = params::aud(jwt::string_view(buf, 6));
  std::memset(buf, 'X', sizeof buf - 1);
  EXPECT_EQ(iss.get(), "toriel.vandamox"); // lvalue: a reference to the held text
  EXPECT_EQ(aud.get(), "toriel");
  EXPECT_EQ(std::move(iss).get(), "toriel.vandamox"); // rvalue: moved out, cannot throw
  // The operand of noexcept is not evaluated, so this moves nothing out of aud.
  static_assert(noexcept(std::move(aud).get()));
}

TEST(NbfParam, TruncatesTimePointsToWholeSeconds) {
  const std::chrono::system_clock::time_point epoch{};
  // 1900 ms is 1 second and not 2: the fraction is cut off, never rounded up.
  EXPECT_EQ(params::nbf(epoch + 1900ms).get(), 1u);
  EXPECT_EQ(params::nbf(epoch + 1513862371s + 999ms).get(), 1513862371u);
  // A plain integer is already a count of seconds and passes through unchanged.
  EXPECT_EQ(params::nbf(1513862371).get(), 1513862371u);
}

TEST(HeadersParam, CopiesPairsIntoAnOrderedMapFirstValueWins) {
  const auto h = params::headers({{"kid", "a"}, {"cty", "b"}, {"kid", "c"}});
  // The order of the arguments is lost, since the map sorts "cty" before "kid"; of the two "kid"
  // values, "a" came first and stays.
  EXPECT_EQ(h.get(), (std::map<std::string, std::string>{{"cty", "b"}, {"kid", "a"}}));
}

TEST(PlainHolders, HandOverTheirValue) {
  EXPECT_FALSE(params::verify(false).get());
  EXPECT_TRUE(params::verify(true).get());
  // 4294967295 is 2^32-1, the largest 32-bit unsigned value, and must come back without narrowing
  // or a change of sign.
  EXPECT_EQ(params::leeway(4294967295u).get(), 4294967295u);
}

} // namespace

TEST(Parameters, LeewayAndMaximumAgeFromDurations) {
  using namespace std::chrono_literals;
  // A bare number means seconds, the same as 30s on the next line.
  EXPECT_EQ(params::leeway(30).get(), 30u);
  EXPECT_EQ(params::leeway(30s).get(), 30u);
  EXPECT_EQ(params::leeway(2min).get(), 120u);
  // Whole seconds, truncated toward zero; negative durations give 0 and
  // durations beyond 2^32-1 seconds saturate.
  EXPECT_EQ(params::leeway(1999ms).get(), 1u);
  EXPECT_EQ(params::leeway(999ms).get(), 0u);
  EXPECT_EQ(params::leeway(-5s).get(), 0u);
  // 2000000 hours are 7200000000 seconds, which do not fit in 32 bits; wrapping would give an
  // arbitrary smaller leeway.
  EXPECT_EQ(params::leeway(std::chrono::hours(2000000)).get(), 0xffffffffu);
  EXPECT_EQ(params::leeway(std::chrono::duration<double>(2.75)).get(), 2u);
  EXPECT_EQ(params::leeway(std::chrono::nanoseconds::max()).get(), 0xffffffffu);

  EXPECT_EQ(params::max_age(1h).max_age_, 3600);
  // Setting a maximum age sets check_ too, without a separate check_iat.
  EXPECT_TRUE(params::max_age(1h).check_);
  EXPECT_EQ(params::max_age(-1s).max_age_, 0);
  // The age is kept in 64 bits, so these 9223372036 seconds are held exactly, although the same
  // duration saturates as a leeway above.
  EXPECT_EQ(params::max_age(std::chrono::nanoseconds::max()).max_age_, 9223372036);
  // Turning this many hours into seconds multiplies by 3600 and would overflow 64 bits, so the
  // result stops at the maximum.
  EXPECT_EQ(params::max_age(std::chrono::hours::max()).max_age_,
            std::numeric_limits<std::int64_t>::max());
  // Asking for the check alone sets no age limit.
  EXPECT_FALSE(params::check_iat(true).has_max_age_);
}

TEST(Parameters, ListsAreCopiedInOrder) {
  std::vector<std::string> names = {"exp", "sub", "exp"};
  const auto required = params::require(names);
  // Changing the source afterwards must not reach the holder, which keeps its own strings, the
  // repeated "exp" included.
  names[0] = "changed";
  EXPECT_EQ(required.get(), (std::vector<std::string>{"exp", "sub", "exp"}));
  EXPECT_EQ(params::issuers({"a", "b"}).get(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(params::audiences(std::vector<std::string>{}).get().empty());
  // The explicit length 3 is needed: built from the bare literal, the string would end at the NUL
  // and hold only "a".
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(params::audiences({jwt::string_view(with_nul)}).get()[0], with_nul);
  EXPECT_EQ(params::sub("alice").get(), "alice");
  EXPECT_EQ(params::max_size(8192).get(), 8192u);
  EXPECT_TRUE(params::strict_aud(true).get());
}

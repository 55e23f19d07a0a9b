/*
 * Checks the conversions between algorithm names and enumerators, and the table of algorithm rows
 * behind them. Names go through str_to_alg and back through alg_to_str, with spellings that must
 * parse, spellings that must not, and pinned enumerator values. The table tests then walk each row
 * and compare it with what the lookup functions return, so a row and its queries cannot drift
 * apart. The last test ties the digest selectors to the digests obtained at run time. The tests
 * share no state of their own and can run in any order.
 */
#include <jwt/algorithm.hpp>

#include <gtest/gtest.h>

#include <string>

using jwt::algorithm;

TEST(AlgorithmIds, NamesParseInAnyCase) {
  const struct {
    const char* name;
    algorithm alg;
  } cases[] = {
      {"HS256", algorithm::HS256}, {"hs256", algorithm::HS256}, {"Hs256", algorithm::HS256},
      {"hS256", algorithm::HS256}, {"HS384", algorithm::HS384}, {"hs512", algorithm::HS512},
      {"RS256", algorithm::RS256}, {"rs384", algorithm::RS384}, {"RS512", algorithm::RS512},
      {"es256", algorithm::ES256}, {"ES384", algorithm::ES384}, {"eS384", algorithm::ES384},
      {"Es512", algorithm::ES512}, {"", algorithm::NONE},       {"none", algorithm::NONE},
      {"NONE", algorithm::NONE},   {"nOnE", algorithm::NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jwt::str_to_alg(c.name), c.alg);
  }
}

TEST(AlgorithmIds, NamesOutsideTheTableAreUnknown) {
  // The explicit length 7 keeps the NUL and the "x" after it; built from the literal alone, the
  // string would stop at "RS256", a valid name. It is declared before the cases because one of
  // them views its characters.
  const std::string embedded_nul("RS256\0x", 7);
  const struct {
    const char* what;
    jwt::string_view name;
  } cases[] = {
      {"unknown size", "HS999"},
      {"trailing space", "none "},
      {"leading space", " HS256"},
      {"prefix", "HS25"},
      {"extension", "HS2566"},
      {"the end marker's text", "TERM"},
      {"the unknown marker's text", "UNKN"},
      {"a JWE key-management name", "A128KW"},
      {"a name the table does not register", "ES256K1"},
      {"NUL inside the view", embedded_nul},
      {"non-ASCII", "\xc3\x89S256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const algorithm alg = jwt::str_to_alg(c.name);
    EXPECT_EQ(alg, algorithm::UNKN);
    // Stated separately from the check above: a name that is not recognised must never come out as
    // the algorithm that signs nothing.
    EXPECT_NE(alg, algorithm::NONE);
  }
  // The same text through a view that stops before the NUL is a real name.
  EXPECT_EQ(jwt::str_to_alg(jwt::string_view(embedded_nul.data(), 5)), algorithm::RS256);
}

TEST(AlgorithmIds, RoundTripAndTexts) {
  // Relies on the enumerators from NONE up to TERM being contiguous; TERM itself is excluded
  // because its text does not parse back.
  for (auto v = static_cast<std::uint32_t>(algorithm::NONE);
       v < static_cast<std::uint32_t>(algorithm::TERM); ++v) {
    const auto alg = static_cast<algorithm>(v);
    EXPECT_EQ(jwt::str_to_alg(jwt::alg_to_str(alg)), alg);
  }
  EXPECT_EQ(jwt::alg_to_str(algorithm::NONE), "NONE");
  EXPECT_EQ(jwt::alg_to_str(algorithm::TERM), "TERM");
  EXPECT_EQ(jwt::alg_to_str(algorithm::ES384), "ES384");
  // Pins the numeric values, so inserting an enumerator before TERM fails here. Later algorithms
  // take numbers after UNKN instead, which leaves the earlier ones unchanged.
  EXPECT_EQ(static_cast<int>(algorithm::TERM), 10);
  EXPECT_EQ(static_cast<int>(algorithm::ES512), 9);
  // The later algorithms follow UNKN; their texts are the registered
  // spellings, and are read in any letter case like every other name.
  EXPECT_EQ(static_cast<int>(algorithm::UNKN), 11);
  EXPECT_EQ(static_cast<int>(algorithm::PS256), 12);
  EXPECT_EQ(static_cast<int>(algorithm::Ed448), 18);
  const struct {
    algorithm alg;
    const char* text;
    const char* other_case;
  } later[] = {
      {algorithm::PS256, "PS256", "ps256"},    {algorithm::PS384, "PS384", "Ps384"},
      {algorithm::PS512, "PS512", "pS512"},    {algorithm::EdDSA, "EdDSA", "EDDSA"},
      {algorithm::ES256K, "ES256K", "es256k"}, {algorithm::Ed25519, "Ed25519", "ED25519"},
      {algorithm::Ed448, "Ed448", "ed448"},
  };
  for (const auto& l : later) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(jwt::alg_to_str(l.alg), l.text);
    EXPECT_EQ(jwt::str_to_alg(l.text), l.alg);
    EXPECT_EQ(jwt::str_to_alg(l.other_case), l.alg);
  }
}

TEST(AlgorithmIds, SelectorsNameTheirDigest) {
  EXPECT_EQ(jwt::algo::HS384{}(), jwt::algo::ES384{}());
  // Comparing pointers works here because EVP_sha384() returns the same static object on each
  // call.
  EXPECT_EQ(jwt::algo::HS384{}(), EVP_sha384());
  EXPECT_EQ(jwt::algo::RS256{}(), EVP_sha256());
  EXPECT_EQ(jwt::algo::ES512{}(), EVP_sha512());
}

// The table's rows: every enumerator from NONE to the end marker has exactly
// one row, and every query reads its answer from that row.
TEST(AlgorithmTable, OneRowPerAlgorithmAndQueriesFollowIt) {
  std::size_t rows = 0;
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    SCOPED_TRACE(row.name);
    ++rows;
    // Compares addresses, not contents: if two rows carried the same enumerator, the lookup could
    // return only one of them and the other would fail.
    EXPECT_EQ(jwt::algorithm_row(row.alg), &row);
    EXPECT_EQ(jwt::alg_to_str(row.alg), row.name);
    EXPECT_EQ(jwt::str_to_alg(row.name), row.alg);
    EXPECT_EQ(jwt::algorithm_family(row.alg), row.family);
    EXPECT_NE(row.family, jwt::alg_family::unknown);
    // Both sides are booleans, so this is an "exactly when": a missing digest outside these two
    // families fails, and so does a digest inside them.
    EXPECT_EQ(row.digest == jwt::alg_digest::none,
              row.family == jwt::alg_family::none || row.family == jwt::alg_family::eddsa);
    // Bound to a curve: ECDSA, and the fully-specified EdDSA names.
    const bool bound = row.family == jwt::alg_family::ecdsa ||
                       (row.family == jwt::alg_family::eddsa && row.alg != algorithm::EdDSA);
    EXPECT_EQ(row.curve_nid != 0, bound);
    EXPECT_EQ(row.curve_name != nullptr, bound);
    // Narrower than the curve checks above: Ed25519 and Ed448 are bound to a curve yet must have
    // width 0.
    EXPECT_EQ(row.ecdsa_width != 0, row.family == jwt::alg_family::ecdsa);
    // Within a family, no two algorithms share the state of a jwt::key.
    for (const jwt::algorithm_info& other : jwt::algorithm_table) {
      if (&other != &row) {
        EXPECT_NE(other.alg, row.alg);
        // Names must differ by more than letter case, since parsing ignores case and could not
        // tell such a pair apart.
        EXPECT_FALSE(jwt::detail::iequals_ascii(other.name, row.name));
        // Slots need to be distinct only inside one family; rows of different families may reuse a
        // number.
        if (other.family == row.family && row.family != jwt::alg_family::none) {
          EXPECT_NE(other.key_slot, row.key_slot) << other.name;
        }
      }
    }
  }
  // Works out as 10 + (18 - 11) = 17: ten rows from NONE to ES512 and seven after UNKN, with none
  // for TERM or UNKN. The sum takes Ed448 as the last enumerator, so adding one after it means
  // changing this expression.
  EXPECT_EQ(rows, static_cast<std::size_t>(algorithm::TERM) +
                      (static_cast<std::size_t>(algorithm::Ed448) -
                       static_cast<std::size_t>(algorithm::UNKN)));
  EXPECT_EQ(jwt::algorithm_table[0].alg, algorithm::NONE);
}

TEST(AlgorithmTable, FamiliesOfEveryValue) {
  // Using static_assert also requires the lookup to stay usable in constant expressions.
  static_assert(jwt::algorithm_family(algorithm::NONE) == jwt::alg_family::none, "");
  static_assert(jwt::algorithm_family(algorithm::HS384) == jwt::alg_family::hmac, "");
  static_assert(jwt::algorithm_family(algorithm::RS512) == jwt::alg_family::rsa, "");
  static_assert(jwt::algorithm_family(algorithm::ES256) == jwt::alg_family::ecdsa, "");
  static_assert(jwt::algorithm_family(algorithm::PS384) == jwt::alg_family::rsa_pss, "");
  static_assert(jwt::algorithm_family(algorithm::ES256K) == jwt::alg_family::ecdsa, "");
  static_assert(jwt::algorithm_family(algorithm::EdDSA) == jwt::alg_family::eddsa, "");
  static_assert(jwt::algorithm_family(algorithm::Ed448) == jwt::alg_family::eddsa, "");
  // 1000 matches no enumerator, so the lookup has to answer for values beyond its range as well as
  // for the two markers.
  for (const algorithm alg : {algorithm::TERM, algorithm::UNKN, static_cast<algorithm>(1000)}) {
    SCOPED_TRACE(static_cast<unsigned>(alg));
    EXPECT_EQ(jwt::algorithm_family(alg), jwt::alg_family::unknown);
    EXPECT_EQ(jwt::algorithm_row(alg), nullptr);
  }
}

TEST(AlgorithmTable, SigningAlgorithmsAreEveryRowButNone) {
  static_assert(jwt::signing_algorithms().size() + 1 ==
                    sizeof jwt::algorithm_table / sizeof jwt::algorithm_table[0],
                "");
  std::string names;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    EXPECT_NE(row.family, jwt::alg_family::none);
    names += row.name;
    names += ' ';
  }
  // Pins the order of the rows as well as their names; the trailing space comes from the loop,
  // which adds one after each name.
  EXPECT_EQ(names, "HS256 HS384 HS512 RS256 RS384 RS512 ES256 ES384 ES512 PS256 PS384 PS512 "
                   "EdDSA ES256K Ed25519 Ed448 ");
}

// The selectors and the digests the signers fetch name the same digest.
TEST(AlgorithmTable, SelectorsAndFetchedDigestsAgree) {
  const struct {
    jwt::alg_digest digest;
    const EVP_MD* md;
  } digests[] = {{jwt::alg_digest::sha256, EVP_sha256()},
                 {jwt::alg_digest::sha384, EVP_sha384()},
                 {jwt::alg_digest::sha512, EVP_sha512()}};
  for (const auto& d : digests) {
    const EVP_MD* fetched = jwt::detail::fetched_digest(jwt::detail::digest_index(d.digest));
    // Must stop the test on null, because the next line hands the pointer to OpenSSL.
    ASSERT_NE(fetched, nullptr);
    // Compares type numbers because a fetched digest may be a different object from the static one
    // for the same hash.
    EXPECT_EQ(EVP_MD_get_type(fetched), EVP_MD_get_type(d.md));
  }
  EXPECT_EQ(jwt::algo::NONE{}(), nullptr);
  EXPECT_EQ(jwt::algo::HS256::alg, algorithm::HS256);
}

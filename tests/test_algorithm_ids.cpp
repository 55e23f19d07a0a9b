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
      {"other family", "PS256"},
      {"NUL inside the view", embedded_nul},
      {"non-ASCII", "\xc3\x89S256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const algorithm alg = jwt::str_to_alg(c.name);
    EXPECT_EQ(alg, algorithm::UNKN);
    EXPECT_NE(alg, algorithm::NONE);
  }
  // The same text through a view that stops before the NUL is a real name.
  EXPECT_EQ(jwt::str_to_alg(jwt::string_view(embedded_nul.data(), 5)), algorithm::RS256);
}

TEST(AlgorithmIds, RoundTripAndTexts) {
  for (auto v = static_cast<std::uint32_t>(algorithm::NONE);
       v <= static_cast<std::uint32_t>(algorithm::ES512); ++v) {
    const auto alg = static_cast<algorithm>(v);
    EXPECT_EQ(jwt::str_to_alg(jwt::alg_to_str(alg)), alg);
  }
  EXPECT_EQ(jwt::alg_to_str(algorithm::NONE), "NONE");
  EXPECT_EQ(jwt::alg_to_str(algorithm::TERM), "TERM");
  EXPECT_EQ(jwt::alg_to_str(algorithm::ES384), "ES384");
  EXPECT_EQ(static_cast<int>(algorithm::TERM), 10);
  EXPECT_EQ(static_cast<int>(algorithm::ES512), 9);
}

TEST(AlgorithmIds, SelectorsNameTheirDigest) {
  EXPECT_EQ(jwt::algo::HS384{}(), jwt::algo::ES384{}());
  EXPECT_EQ(jwt::algo::HS384{}(), EVP_sha384());
  EXPECT_EQ(jwt::algo::RS256{}(), EVP_sha256());
  EXPECT_EQ(jwt::algo::ES512{}(), EVP_sha512());
}

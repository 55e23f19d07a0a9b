// bench/bench_common.cpp - algorithms and keys shared by every contender,
// taken from the library's algorithm table and the test fixtures.
#include "bench_common.hpp"

#include <stdexcept>

#include <jwt/algorithm.hpp>

#include "../tests/support/algorithm_keys.hpp"

namespace bench {
namespace {

/// The bench family of a table row; false for a family no contender implements.
bool family_of(jwt::alg_family f, family& out) {
  switch (f) {
  case jwt::alg_family::hmac:
    out = family::hmac;
    return true;
  case jwt::alg_family::rsa:
    out = family::rsa;
    return true;
  case jwt::alg_family::ecdsa:
    out = family::ecdsa;
    return true;
  case jwt::alg_family::rsa_pss:
    out = family::rsa_pss;
    return true;
  case jwt::alg_family::eddsa:
    out = family::eddsa;
    return true;
  default:
    return false;
  }
}

// A null result makes all_algs drop the table row, except for EdDSA, which hashes internally and
// needs no digest name.
const char* digest_name(jwt::alg_digest d) {
  switch (d) {
  case jwt::alg_digest::sha256:
    return "SHA256";
  case jwt::alg_digest::sha384:
    return "SHA384";
  case jwt::alg_digest::sha512:
    return "SHA512";
  default:
    return nullptr;
  }
}

} // namespace

const std::vector<alg_desc>& all_algs() {
  // Filled once, on first use, and not changed afterwards, so references to its elements stay
  // valid and can be kept by the callers.
  static const std::vector<alg_desc> algs = [] {
    std::vector<alg_desc> v;
    for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
      family fam{};
      const char* digest = digest_name(row.digest);
      if (family_of(row.family, fam) && (digest != nullptr || fam == family::eddsa)) {
        // The index is the size of v before the push, so it counts accepted rows only: if the
        // third table row is skipped, the fourth gets index 2. Vectors filled in the order of
        // all_algs can therefore be addressed by it without gaps.
        v.push_back({row.name, fam, digest, static_cast<int>(v.size()), static_cast<int>(row.alg)});
      }
    }
    return v;
  }();
  return algs;
}

const alg_desc& alg_by_name(const std::string& name) {
  for (const auto& alg : all_algs()) {
    if (name == alg.name) {
      return alg;
    }
  }
  throw std::invalid_argument("unknown algorithm " + name);
}

const std::string& key_texts::signing_key(const alg_desc& alg) const {
  // at() throws std::out_of_range when load_keys has not filled by_alg.
  return by_alg.at(static_cast<std::size_t>(alg.index)).sign;
}

const std::string& key_texts::verifying_key(const alg_desc& alg) const {
  return by_alg.at(static_cast<std::size_t>(alg.index)).verify;
}

key_texts load_keys(const std::string& dir) {
  key_texts keys;
  // The pairs are pushed in all_algs order, which is what lets alg.index find them again.
  for (const auto& alg : all_algs()) {
    jwt_test::algorithm_keys k = jwt_test::fixture_keys(static_cast<jwt::algorithm>(alg.id), dir);
    keys.by_alg.push_back({std::move(k.sign), std::move(k.verify)});
  }
  return keys;
}

} // namespace bench

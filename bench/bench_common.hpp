// bench/bench_common.hpp - what every contender of the benchmark shares: the
// algorithms, the keys, the claims of the main token, and the interface each
// contender implements.
//
// The contenders live in separate translation units on purpose: libjwt's
// <jwt.h> declares a global `struct jwt`, which cannot coexist with this
// library's `namespace jwt` in one translation unit.
#ifndef JWT_BENCH_COMMON_HPP
#define JWT_BENCH_COMMON_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

/// The families the contenders implement. An algorithm of the library's
/// table whose family is not here has no rows (the floor would not know how
/// to sign with it). A new algorithm of one of these families gets its rows
/// from the table and its keys from the test fixtures, with no edit here. A
/// new family needs: its enumerator here and in family_of (bench_common.cpp),
/// its signing and verifying in the floor (floor.cpp) and in libjwt's codec
/// if libjwt has it, and a limit row in key_vs_floor_targets (report.cpp).
enum class family { hmac, rsa, ecdsa, rsa_pss, eddsa };

/// One signing algorithm, as every contender names it.
struct alg_desc {
  const char* name;   // "HS256"
  family fam;         //
  const char* digest; // OpenSSL digest name, "SHA256"; null for EdDSA
  int index;          // the position in all_algs()
  int id;             // the value of its jwt::algorithm enumerator
};

/// The signing algorithms of the library's table (jwt::signing_algorithms())
/// whose family the contenders implement, in table order.
const std::vector<alg_desc>& all_algs();
/// The algorithm named `name`; throws std::invalid_argument for another name.
const alg_desc& alg_by_name(const std::string& name);

/// Key material as text, loaded once from the key directory: the fixture keys
/// of each algorithm (tests/support/algorithm_keys.hpp). Every contender gets
/// exactly these bytes.
struct key_texts {
  struct pair {
    std::string sign, verify;
  };
  std::vector<pair> by_alg; // by alg_desc::index

  /// The secret (HS*) or PEM private key (RS*, ES*) that signs for alg.
  const std::string& signing_key(const alg_desc& alg) const;
  /// The secret (HS*) or PEM public key (RS*, ES*) that verifies for alg.
  const std::string& verifying_key(const alg_desc& alg) const;
};

/// Reads the fixture keys of every algorithm from dir (tests/keys layout);
/// throws std::runtime_error naming a file that is missing.
key_texts load_keys(const std::string& dir);

/// The six claims of the main token, about 200 bytes of JSON: four texts
/// and two times.
struct claims {
  std::string iss = "https://auth.example.com/realms/main";
  std::string sub = "user-4f1c9a2e-7b3d-4a51-9e8f";
  std::string aud = "https://api.example.com/v1/orders";
  std::string jti = "b6e2c1d0-93aa-4e57-8f0c-1d2e3f405162";
  std::int64_t iat = 1700000000;
  std::int64_t exp = 4102444800; // 2100-01-01, so the token stays valid
};

/// A contender for one algorithm. encode builds a token from the claims and
/// signs it; decode splits, parses and checks a token (alg, typ, exp) and
/// verifies its signature, returning whether it is valid. decode must be
/// safe to call from several threads at once on one object.
class codec {
 public:
  virtual ~codec() = default;
  virtual std::string encode(const claims& c) const = 0;
  virtual bool decode(const std::string& token) const = 0;
};

using codec_ptr = std::unique_ptr<const codec>;

} // namespace bench

#endif // JWT_BENCH_COMMON_HPP

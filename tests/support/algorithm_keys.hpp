// The fixture keys of every algorithm: for tests, fuzz seeds and the demo.
//
// Which key an algorithm gets follows from its row in jwt::algorithm_table,
// not from a list of algorithm names: HMAC algorithms a secret as long as
// their digest, RSA and RSA-PSS ones the RSA-2048 pair of tests/keys, ECDSA
// ones the pair on the curve of their row, EdDSA ones the Ed25519 pair or,
// for Ed448, the Ed448 pair, none nothing. A new algorithm of an existing
// family needs nothing here; a new family or curve needs its files below.
//
//   const jwt_test::algorithm_keys k = jwt_test::fixture_keys(jwt::algorithm::ES384);
//   jwt::jwt_object obj{params::algorithm(k.name), params::secret(k.sign), ...};
//
// Nothing here depends on the test framework: a file that cannot be read
// throws std::runtime_error naming it.
#ifndef JWT_TESTS_SUPPORT_ALGORITHM_KEYS_HPP
#define JWT_TESTS_SUPPORT_ALGORITHM_KEYS_HPP

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <jwt/algorithm.hpp>

namespace jwt_test {

/// fixture_hmac_secret is the 64-byte text whose first 32, 48 or 64 bytes
/// are the HS256, HS384 or HS512 secret (a secret as long as the MAC).
constexpr char fixture_hmac_secret[] = "a shared secret of thirty-two by"
                                       "tes, sixteen mor"
                                       "e for HMAC-SHA2s";
static_assert(sizeof fixture_hmac_secret == 65, "the longest MAC is 64 bytes");

/// key_files names the PEM files of an algorithm's fixture pair in tests/keys;
/// both null for HMAC and none.
struct key_files {
  const char* private_pem;
  const char* public_pem;
};

/// fixture_key_files returns the file names of `alg`'s fixture pair.
inline key_files fixture_key_files(jwt::algorithm alg) {
  const jwt::algorithm_info* row = jwt::algorithm_row(alg);
  if (row == nullptr) {
    throw std::invalid_argument("no fixture keys for an algorithm outside the table");
  }
  switch (row->family) {
  case jwt::alg_family::rsa:
  case jwt::alg_family::rsa_pss:
    return {"rsa2048_private.pem", "rsa2048_public.pem"};
  case jwt::alg_family::eddsa:
    // EdDSA takes both curves; its fixture is the Ed25519 pair.
    return row->curve_nid == NID_ED448 ? key_files{"ed448_private.pem", "ed448_public.pem"}
                                       : key_files{"ed25519_private.pem", "ed25519_public.pem"};
  case jwt::alg_family::ecdsa: {
    static constexpr struct {
      int nid;
      key_files files;
    } curves[] = {
        {NID_X9_62_prime256v1, {"ec256_private.pem", "ec256_public.pem"}},
        {NID_secp384r1, {"ec384_private.pem", "ec384_public.pem"}},
        {NID_secp521r1, {"ec521_private.pem", "ec521_public.pem"}},
        {NID_secp256k1, {"secp256k1_private.pem", "secp256k1_public.pem"}},
    };
    for (const auto& c : curves) {
      if (c.nid == row->curve_nid) {
        return c.files;
      }
    }
    throw std::invalid_argument(std::string("no fixture keys on the curve of ") + row->name);
  }
  default:
    return {nullptr, nullptr};
  }
}

/// read_fixture_file returns the bytes of `path`; throws std::runtime_error
/// when it cannot be read or is empty (a missing fixture is never an empty key).
inline std::string read_fixture_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || text.empty()) {
    throw std::runtime_error("cannot read the fixture " + path);
  }
  return text;
}

/// algorithm_keys is the key text that signs with an algorithm and the one
/// that verifies: the HMAC secret twice, the PEM private and public key, or
/// two empty texts for none.
struct algorithm_keys {
  jwt::algorithm alg;
  /// The "alg" text of the algorithm (upper case).
  std::string name;
  std::string sign;
  std::string verify;
};

/// fixture_keys returns the fixture keys of `alg`, read from `keys_dir`.
inline algorithm_keys fixture_keys(jwt::algorithm alg, const std::string& keys_dir) {
  const key_files files = fixture_key_files(alg);
  const jwt::algorithm_info& row = *jwt::algorithm_row(alg);
  algorithm_keys keys{alg, row.name, std::string(), std::string()};
  if (row.family == jwt::alg_family::hmac) {
    const std::size_t length = row.digest == jwt::alg_digest::sha256   ? 32
                               : row.digest == jwt::alg_digest::sha384 ? 48
                                                                       : 64;
    keys.sign = keys.verify = std::string(fixture_hmac_secret, length);
  } else if (files.private_pem != nullptr) {
    keys.sign = read_fixture_file(keys_dir + "/" + files.private_pem);
    keys.verify = read_fixture_file(keys_dir + "/" + files.public_pem);
  }
  return keys;
}

#ifdef JWT_TEST_KEYS_DIR
/// fixture_keys returns the fixture keys of `alg` from tests/keys, the
/// directory the build passes in as JWT_TEST_KEYS_DIR.
inline algorithm_keys fixture_keys(jwt::algorithm alg) {
  return fixture_keys(alg, JWT_TEST_KEYS_DIR);
}
#endif

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_ALGORITHM_KEYS_HPP

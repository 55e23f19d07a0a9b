// A consumer's program: every public header, then an HS256 and an ES256
// token signed and verified through jwt::decode, through a parsed jwt::key
// and through a jwt::verifier. Built by the consumer_* tests of this folder
// with the compilers and flags a user's debug or release build has; exits 0
// when every round trip holds, 1 (after saying which) when one does not.
// Every header of include/jwt, as listed when the tests are configured.
#include "all_public_headers.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

namespace p = jwt::params;

std::string key_text(const char* name) {
  std::ifstream in(std::string(JWT_TEST_KEYS_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int failures = 0;

void expect(bool holds, const char* what) {
  if (!holds) {
    std::cerr << "consumer round trip: " << what << "\n";
    ++failures;
  }
}

// The subject of a decoded token, or "" when decoding failed.
std::string subject(const jwt::jwt_object& obj, const std::error_code& ec) {
  return ec ? std::string() : obj.payload().get_claim_value<std::string>("sub");
}

void hs256_round_trip() {
  const std::string secret = "a consumer's shared secret";
  jwt::jwt_object obj{p::algorithm("HS256"), p::secret(secret), p::payload({{"sub", "alice"}})};
  const std::string token = obj.signature();
  std::error_code ec;
  jwt::jwt_object got = jwt::decode(token, p::algorithms({"HS256"}), ec, p::secret(secret));
  expect(subject(got, ec) == "alice", "HS256 token does not verify with its secret");
  got = jwt::decode(token, p::algorithms({"HS256"}), ec, p::secret(secret + "!"));
  expect(ec == jwt::VerificationErrc::InvalidSignature, "HS256 token verifies with another secret");
}

void es256_round_trip() {
  const std::string private_pem = key_text("ec256_private.pem");
  const std::string public_pem = key_text("ec256_public.pem");
  jwt::jwt_object obj{p::algorithm("ES256"), p::secret(private_pem), p::payload({{"sub", "bob"}})};
  std::error_code ec;
  const std::string token = obj.signature(ec);
  expect(!ec && !token.empty(), "ES256 does not sign with the P-256 key");

  jwt::jwt_object got = jwt::decode(token, p::algorithms({"ES256"}), ec, p::secret(public_pem));
  expect(subject(got, ec) == "bob", "ES256 token does not verify with the public PEM");

  const jwt::key parsed = jwt::key::public_pem(public_pem, ec);
  expect(!ec, "the public P-256 PEM does not parse into a jwt::key");
  const jwt::verifier verify{p::algorithms({"ES256"}), p::key(parsed)};
  got = verify.decode(token, ec);
  expect(subject(got, ec) == "bob", "ES256 token does not verify through a jwt::verifier");

  const jwt::key other = jwt::key::public_pem(key_text("ec256b_public.pem"), ec);
  got = jwt::decode(token, p::algorithms({"ES256"}), ec, p::key(other));
  expect(ec == jwt::AlgorithmErrc::VerificationErr, "ES256 token verifies with another key");
}

} // namespace

int main() {
  hs256_round_trip();
  es256_round_trip();
  return failures == 0 ? 0 : 1;
}

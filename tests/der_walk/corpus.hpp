// corpus.hpp - the builders of test_der_walk's corpus of key texts, one per
// key family (tests/der_walk/*.cpp), and the input their keys sign.
#ifndef JWT_TEST_DER_WALK_CORPUS_HPP
#define JWT_TEST_DER_WALK_CORPUS_HPP

#include <string>
#include <vector>

namespace der_walk {

// The signing input the keys sign and verify with.
inline const std::string& signing_input() {
  static const std::string input =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0";
  return input;
}

// The corpus builders: each appends its family's texts to `texts`, in a
// fixed order, and checks the plain reader of that family with Google Test
// assertions (call them under ASSERT_NO_FATAL_FAILURE).

// The key files alone and in pairs, labels swapped, a damaged block.
void add_file_texts(std::vector<std::string>& texts);
// RSA public keys in and just outside the plain SubjectPublicKeyInfo form.
void add_rsa_public_texts(std::vector<std::string>& texts);
// EC public keys in and just outside the plain SubjectPublicKeyInfo form.
void add_ec_public_texts(std::vector<std::string>& texts);
// RSA and EC private keys in and just outside the plain private forms.
void add_private_texts(std::vector<std::string>& texts);
// Ed25519 and Ed448 keys in and just outside their plain forms.
void add_raw_texts(std::vector<std::string>& texts);

} // namespace der_walk

#endif // JWT_TEST_DER_WALK_CORPUS_HPP

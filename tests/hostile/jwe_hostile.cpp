// Hostile encrypted tokens, in one table: for each the exact error code that
// jwt::decrypt (compact) or jwt::decrypt_json (JSON) reports, never an
// exception out of the error-code form; the throwing form raises
// DecryptionError carrying the same code, and returns for a row that opens.
// OpenSSL's error queue is left empty after every row.
#include "jwe_rows.hpp"

#include <cstring>
#include <utility>

#include <openssl/pem.h>

#include "support/aes_gcm.hpp"
#include "support/openssl_helpers.hpp"

namespace hostile_jwe {

namespace {

// Supplies the keys and sealed tokens that encrypted-token rows are built from, then runs the
// whole table. Each row goes through code_of for the error-code form and then expect_throwing_form
// for the throwing one. Both hand a lambda to with_params, which passes it down through with_algs
// and with_zip, each adding a parameter only if the row sets it, before decrypt or decrypt_json is
// called. Encryption and decryption keys are chosen by the same key_use, so the two switches must
// stay in step.
jwt::key pem_private(const std::string& name) {
  std::error_code ec;
  jwt::key k = jwt::key::private_pem(jwt_test::read_key(name), ec);
  EXPECT_FALSE(ec) << name << ": " << ec.message();
  return k;
}

jwt::key pem_public(const std::string& name) {
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(jwt_test::read_key(name), ec);
  EXPECT_FALSE(ec) << name << ": " << ec.message();
  return k;
}

// A fresh X25519 key pair as PEM texts.
std::pair<std::string, std::string> x25519_pems() {
  jwt::detail::pkey_ptr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  EXPECT_TRUE(pkey);
  std::pair<std::string, std::string> out;
  // Writes the same pair twice, private half first, each into its own memory BIO. The null cipher
  // leaves the private PEM unencrypted.
  for (const bool private_half : {true, false}) {
    jwt::detail::bio_ptr bio(BIO_new(BIO_s_mem()));
    const int ok = private_half ? PEM_write_bio_PrivateKey(bio.get(), pkey.get(), nullptr, nullptr,
                                                           0, nullptr, nullptr)
                                : PEM_write_bio_PUBKEY(bio.get(), pkey.get());
    EXPECT_EQ(ok, 1);
    char* data = nullptr;
    // The data pointer refers to the BIO's own buffer, which has no terminating NUL and is freed
    // at the end of this pass, so the text is copied by length here.
    const long len = BIO_get_mem_data(bio.get(), &data);
    (private_half ? out.first : out.second) = std::string(data, static_cast<std::size_t>(len));
  }
  return out;
}

// Generated once per process and then shared. A second call to x25519_pems would make an unrelated
// pair, and tokens encrypted to one public half would not open with the other private half.
const std::pair<std::string, std::string>& x25519_texts() {
  static const std::pair<std::string, std::string> texts = x25519_pems();
  return texts;
}

} // namespace

const jwt::key& x25519_private() {
  static const jwt::key k = [] {
    std::error_code ec;
    jwt::key parsed = jwt::key::private_pem(x25519_texts().first, ec);
    EXPECT_FALSE(ec) << ec.message();
    return parsed;
  }();
  return k;
}

jwt::key x25519_public() {
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(x25519_texts().second, ec);
  EXPECT_FALSE(ec) << ec.message();
  return k;
}

jwt::key decryption_key(key_use use) {
  switch (use) {
  case key_use::dir256:
    return jwt::key::secret(dir256_bytes());
  case key_use::a128kw:
    return jwt::key::secret(a128kw_bytes());
  case key_use::ec256:
    return pem_private("ec256_private.pem");
  case key_use::x25519:
    return x25519_private();
  case key_use::password:
    return jwt::key::password(password);
  case key_use::rsa:
    return pem_private("rsa2048_private.pem");
  case key_use::none:
    break;
  }
  return jwt::key();
}

// Only the key pairs need a separate public half. The symmetric keys and the password serve both
// directions, so they fall through to decryption_key.
jwt::key encryption_key(key_use use) {
  switch (use) {
  case key_use::ec256:
    return pem_public("ec256_public.pem");
  case key_use::x25519:
    return x25519_public();
  case key_use::rsa:
    return pem_public("rsa2048_public.pem");
  default:
    return decryption_key(use);
  }
}

// Makes a compact token by hand for direct encryption: the two dots in a row enclose the empty
// encrypted-key segment. The cipher and key are fixed whatever the header claims, so a row can
// seal a header that names something else. The fixed 12-byte IV makes equal inputs give equal
// tokens.
std::string seal(const std::string& header, const std::string& plaintext) {
  const std::string iv(12, '\x01');
  // The encoded header text is the additional authenticated data, so the tag covers its exact
  // spelling and not just its JSON meaning.
  const std::string aad = b64url(header);
  const auto sealed = jwt_test::aes_gcm_seal(EVP_aes_256_gcm(), dir256_bytes(), iv, aad, plaintext);
  return aad + ".." + b64url(iv) + "." + b64url(sealed.first) + "." + b64url(sealed.second);
}

// Segments count from 0: header, encrypted key, IV, ciphertext, tag. An index past the end throws
// from at().
std::string with_segment(const std::string& token, std::size_t i, const std::string& text) {
  std::vector<std::string> parts = segments(token);
  parts.at(i) = text;
  return joined(parts);
}

// The token is not sealed again, so its tag still belongs to the old header.
std::string with_header(const std::string& token, const std::string& header) {
  return with_segment(token, 0, b64url(header));
}

std::string non_canonical(const std::string& segment) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  EXPECT_NE(segment.size() % 4, 0u) << "a segment of whole groups has no unused bits";
  std::string out = segment;
  // A canonical last character has its unused low bits at zero, so its index is even and OR with 1
  // moves to the next one: Q (16) becomes R (17). Two leftover characters have four unused bits,
  // three have two.
  out.back() = alphabet[alphabet.find(out.back()) | 1];
  EXPECT_NE(out, segment);
  return out;
}

std::string encrypted(key_use use, const char* alg, const char* enc, const std::string& plaintext) {
  namespace params = jwt::params;
  std::error_code ec;
  const std::string token =
      jwt::encrypt(plaintext, ec, params::key_management(alg), params::content_encryption(enc),
                   params::key(encryption_key(use)));
  EXPECT_FALSE(ec) << alg << " " << enc << ": " << ec.message();
  return token;
}

namespace {

namespace params = jwt::params;

// Runs `f` with the row's parameters: its key, allowed list and zip cap.
template <typename F, typename... P>
auto with_zip(const row& r, F&& f, P&&... p) {
  // Zero means that the parameter is not passed at all. The argument packs differ between the
  // branches, yet `f` must return the same type for both, since the return type is deduced from
  // them.
  if (r.allow_zip != 0) {
    return f(std::forward<P>(p)..., params::allow_zip(r.allow_zip));
  }
  return f(std::forward<P>(p)...);
}

template <typename F, typename... P>
auto with_algs(const row& r, F&& f, P&&... p) {
  // An empty list is left out, so such a row runs with whatever the library allows by default.
  if (!r.algs.empty()) {
    return with_zip(r, f, std::forward<P>(p)..., params::key_managements(r.algs));
  }
  return with_zip(r, f, std::forward<P>(p)...);
}

template <typename F>
auto with_params(const row& r, F&& f) {
  if (r.key != key_use::none) {
    return with_algs(r, f, params::key(decryption_key(r.key)));
  }
  return with_algs(r, f);
}

std::error_code code_of(const row& r) {
  // Starting from a failure code means that a row expecting success passes only if the call clears
  // it.
  std::error_code ec = jwt::JweErrc::EncryptionFailed; // must be cleared or replaced
  with_params(r, [&](auto&&... p) {
    if (r.shape == form::compact) {
      (void)jwt::decrypt(r.token, ec, p...);
    } else {
      (void)jwt::decrypt_json(r.token, ec, p...);
    }
    return 0;
  });
  return ec;
}

void expect_throwing_form(const row& r) {
  try {
    with_params(r, [&](auto&&... p) {
      if (r.shape == form::compact) {
        (void)jwt::decrypt(r.token, p...);
      } else {
        (void)jwt::decrypt_json(r.token, p...);
      }
      return 0;
    });
    // Reached only when nothing was thrown, which is right just for rows that expect success.
    // Exceptions of other types are not caught here and fail the test.
    EXPECT_FALSE(r.expected) << "the throwing form returned";
  } catch (const jwt::DecryptionError& e) {
    EXPECT_EQ(e.code(), r.expected) << e.code().message();
  }
}

std::vector<row> rows() {
  std::vector<row> out;
  add_shape_rows(out);
  add_key_management_rows(out);
  add_segment_rows(out);
  add_json_rows(out);
  return out;
}

TEST(JweHostile, EveryRowGetsItsErrorCodeAndDocumentedException) {
  for (const row& r : rows()) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    ASSERT_NO_THROW(ec = code_of(r));
    EXPECT_EQ(ec, r.expected) << "got " << ec.category().name() << ":" << ec.value() << " ("
                              << ec.message() << ")";
    // Checked before the throwing form runs, so entries found here were left by the error-code
    // form.
    jwt_test::expect_error_queue_empty();
    expect_throwing_form(r);
  }
}

// The sealed tokens the rows are built on open as they are: a row's code is
// the code of its one change.
TEST(JweHostile, SealedTokensOpen) {
  // Sealed by the test's own helper and not by jwt::encrypt, so decryption is not merely checked
  // against the library's own output.
  const std::string token = seal(R"({"alg":"dir","enc":"A256GCM"})", "sealed");
  std::error_code ec;
  const jwt::jwe got = jwt::decrypt(token, ec, params::key(decryption_key(key_use::dir256)));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.plaintext(), "sealed");
}

} // namespace
} // namespace hostile_jwe

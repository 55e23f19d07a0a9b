// What every call of jwt::decrypt and jwt::decrypt_json must satisfy,
// whatever the text; shared by the two encrypted-token fuzz targets.
//
// Each input is opened with every recipient key below, with and without
// params::allow_zip: no exception may leave the error-code form, the throwing
// form must throw DecryptionError with the same code exactly when that form
// reports one, and a token that opens must name an allowed algorithm pair
// that the header carries, must not carry "zip" unless allow_zip was given,
// and must inflate within its limit. What opens is encrypted again to the
// same key with the same algorithms and must open to the same plaintext.
#ifndef JWT_FUZZ_JWE_CHECKS_HPP
#define JWT_FUZZ_JWE_CHECKS_HPP

#include <jwt/jwe.hpp>
#include <jwt/jwe_zip.hpp>
#include <jwt/key.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_common.hpp"

namespace fuzz {

// The seed corpus (fuzz/make_corpus.py) encrypts to these keys and password.
constexpr char jwe_secret_16[] = "fuzz-jwe-key-16b";
constexpr char jwe_secret_32[] = "fuzz-jwe-key-of-thirty-two-bytes";
constexpr char jwe_password[] = "fuzz-jwe-password";
constexpr char jwe_x25519_pem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VuBCIEIEgHHkQHetQLktxzJBLUChJ48CV0R45QjoPDAT0M1z9i\n"
    "-----END PRIVATE KEY-----\n";
/// The largest "p2c" the targets accept: the seeds use it, and PBES2 stays cheap.
constexpr std::uint32_t jwe_max_pbes2_count = 1000;
/// The inflation limit of the targets.
constexpr std::size_t jwe_zip_limit = 1 << 16;

/// jwe_recipient is one key the targets open every input with, and the
/// allow-list of key management names it is offered under (empty: the
/// default list).
struct jwe_recipient {
  const char* name;
  jwt::key key;
  std::vector<std::string> algs;
};

inline jwt::key private_key_of(const std::string& pem) {
  std::error_code ec;
  check(!pem.empty(), "an empty fixture key");
  jwt::key k = jwt::key::private_pem(pem, ec);
  check(!ec, "cannot read a fixture key", describe(ec));
  return k;
}

inline const std::vector<jwe_recipient>& jwe_recipients() {
  static const std::vector<jwe_recipient> recipients = [] {
    const std::string dir = JWT_TEST_KEYS_DIR;
    const auto file = [&](const char* name) {
      try {
        return jwt_test::read_fixture_file(dir + "/" + name);
      } catch (const std::exception& e) {
        fail("cannot read the fixture keys", e.what());
      }
    };
    std::vector<jwe_recipient> v;
    v.push_back({"oct 16", jwt::key::secret(jwe_secret_16), {}});
    v.push_back({"oct 32", jwt::key::secret(jwe_secret_32), {}});
    v.push_back({"RSA 2048",
                 private_key_of(file("rsa2048_private.pem")),
                 {"RSA-OAEP", "RSA-OAEP-256", "RSA1_5"}});
    v.push_back({"P-256", private_key_of(file("ec256_private.pem")), {}});
    v.push_back({"X25519", private_key_of(jwe_x25519_pem), {}});
    v.push_back({"password",
                 jwt::key::password(jwe_password),
                 {"PBES2-HS256+A128KW", "PBES2-HS384+A192KW", "PBES2-HS512+A256KW"}});
    return v;
  }();
  return recipients;
}

/// throwing_decrypt_agrees is throwing_form_agrees for DecryptionError.
template <typename F>
void throwing_decrypt_agrees(const char* what, const std::error_code& ec, F&& throwing_form) {
  try {
    throwing_form();
    if (ec) {
      fail((std::string(what) + " passed where the error-code form failed").c_str(), describe(ec));
    }
  } catch (const jwt::DecryptionError& e) {
    if (e.code() != ec) {
      fail((std::string(what) + " reported another code").c_str(),
           describe(e.code()) + " vs " + describe(ec));
    }
  } catch (const std::exception& e) {
    fail((std::string(what) + " threw an undocumented exception").c_str(), e.what());
  }
}

inline bool jwe_in_list(jwt::key_management alg, const std::vector<std::string>& list) {
  for (const auto& name : list) {
    if (jwt::key_management_from_str(name) == alg) {
      return true;
    }
  }
  return false;
}

/// joined_member gives a member of the header that carries it, protected
/// first, then the shared unprotected and the recipient's header (null when
/// none does).
inline nlohmann::json joined_member(const jwt::jwe& got, const char* name) {
  for (const nlohmann::json* part :
       {&got.header(), &got.shared_unprotected(), &got.recipient_header()}) {
    if (part->is_object() && part->contains(name)) {
      return part->at(name);
    }
  }
  return nullptr;
}

/// check_opened checks a token that `r` opened (with allow_zip when `zip`).
inline void check_opened(const jwt::jwe& got, const jwe_recipient& r, bool zip) {
  check(got.header().is_object(), "an opened token has no header object");
  const nlohmann::json alg = joined_member(got, "alg");
  const nlohmann::json enc = joined_member(got, "enc");
  check(alg.is_string() && alg.get<std::string>() == std::string(jwt::to_str(got.alg())),
        "the opened token's \"alg\" is not the algorithm reported");
  check(enc.is_string() && enc.get<std::string>() == std::string(jwt::to_str(got.enc())),
        "the opened token's \"enc\" is not the algorithm reported");
  check(got.alg() != jwt::key_management::rsa1_5, "RSA1_5 opened a token");
  if (!r.algs.empty()) {
    check(jwe_in_list(got.alg(), r.algs), "a token opened with an algorithm outside the list");
  } else {
    check(jwt::key_management_row(got.alg())->family != jwt::key_management_family::pbes2,
          "PBES2 opened a token without being listed");
  }
  check(zip || !got.header().contains("zip"), "a \"zip\" token opened without allow_zip");
  check(got.plaintext().size() <= jwe_zip_limit || !got.header().contains("zip"),
        "inflated past the limit");
}

/// encrypt_again encrypts what opened to the same key with the same
/// algorithms (and zip when it was compressed) and gives the token, or "" when
/// the key cannot encrypt (a recipient of the JSON forms with an algorithm
/// the compact form does not need to serve).
inline std::string encrypt_again(const jwt::jwe& got, const jwe_recipient& r) {
  std::error_code ec;
  std::string token;
  no_throw("encrypt(ec)", [&] {
    if (got.header().contains("zip")) {
      token = jwt::encrypt(got.plaintext(), ec, jwt::params::key_management(got.alg()),
                           jwt::params::content_encryption(got.enc()), jwt::params::key(r.key),
                           jwt::params::pbes2_count(jwe_max_pbes2_count), jwt::params::zip());
    } else {
      token = jwt::encrypt(got.plaintext(), ec, jwt::params::key_management(got.alg()),
                           jwt::params::content_encryption(got.enc()), jwt::params::key(r.key),
                           jwt::params::pbes2_count(jwe_max_pbes2_count));
    }
  });
  check(!ec, "what opened does not encrypt again", describe(ec));
  return token;
}

/// reopen checks that `token`, made by encrypt_again, opens to the same
/// plaintext with the same algorithm.
inline void reopen(const std::string& token, const jwe_recipient& r, const jwt::jwe& opened) {
  std::error_code ec;
  jwt::jwe again;
  no_throw("decrypt(ec) of a fresh token", [&] {
    again = jwt::decrypt(token, ec, jwt::params::key(r.key),
                         jwt::params::key_managements({jwt::to_str(opened.alg())}),
                         jwt::params::max_pbes2_count(jwe_max_pbes2_count),
                         jwt::params::allow_zip(jwe_zip_limit));
  });
  check(!ec, "a fresh token does not open", describe(ec));
  check(again.plaintext() == opened.plaintext(), "a fresh token opens to other bytes");
  check(again.alg() == opened.alg() && again.enc() == opened.enc(),
        "a fresh token opens with other algorithms");
}

/// open_as opens a text as `r` through `open_both(out, holders...)`, which
/// runs both forms of one decrypt function and gives the code of the
/// error-code form: with the recipient's key, its list of key management
/// names (when it has one), the targets' PBES2 limit and `holders`.
template <typename Open, typename... Holders>
std::error_code open_as(Open& open_both, const jwe_recipient& r, jwt::jwe& out,
                        Holders... holders) {
  if (r.algs.empty()) {
    return open_both(out, jwt::params::key(r.key),
                     jwt::params::max_pbes2_count(jwe_max_pbes2_count), holders...);
  }
  return open_both(out, jwt::params::key(r.key), jwt::params::key_managements(r.algs),
                   jwt::params::max_pbes2_count(jwe_max_pbes2_count), holders...);
}

/// check_every_recipient opens a text as each recipient through
/// `open_both` (see open_as), with and without allow_zip, and checks what
/// the top of this file states: what opens satisfies check_opened and
/// `check_more(opened, r)` and encrypts again; a "zip" token fails without
/// allow_zip; the two runs agree on a token without "zip" and on a failure
/// that is not about "zip".
template <typename Open, typename More>
void check_every_recipient(Open open_both, More check_more) {
  for (const jwe_recipient& r : jwe_recipients()) {
    jwt::jwe plain;
    jwt::jwe zipped;
    const std::error_code ec = open_as(open_both, r, plain);
    const std::error_code zip_ec =
        open_as(open_both, r, zipped, jwt::params::allow_zip(jwe_zip_limit));
    if (!zip_ec) {
      check_opened(zipped, r, true);
      check_more(zipped, r);
      if (zipped.header().contains("zip")) {
        check(ec == jwt::JweErrc::ZipNotAllowed, "a \"zip\" token without allow_zip",
              r.name + std::string(": ") + describe(ec));
      }
      reopen(encrypt_again(zipped, r), r, zipped);
    }
    if (!ec) {
      check_opened(plain, r, false);
      check(!zip_ec && zipped.plaintext() == plain.plaintext() && zipped.alg() == plain.alg() &&
                zipped.enc() == plain.enc(),
            "allow_zip changed how a token without \"zip\" opens", r.name);
    } else if (ec != jwt::JweErrc::ZipNotAllowed) {
      check(ec == zip_ec, "allow_zip changed a failure that is not about \"zip\"",
            r.name + std::string(": ") + describe(ec) + " vs " + describe(zip_ec));
    }
  }
}

} // namespace fuzz

#endif // JWT_FUZZ_JWE_CHECKS_HPP

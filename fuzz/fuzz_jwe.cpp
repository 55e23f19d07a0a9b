// Fuzz target: jwt::decrypt of the compact form.
//
// The input is the token text. It is opened with each recipient key of
// jwe_checks.hpp, with and without params::allow_zip, and must satisfy
// everything that file states; the two runs must also agree (same code, same
// plaintext) for a token whose header has no "zip", and the run without
// allow_zip must fail for one that has.
#include <jwt/jwe.hpp>
#include <jwt/jwe_zip.hpp>

#include <string>
#include <system_error>

#include "fuzz_common.hpp"
#include "jwe_checks.hpp"

namespace {

/// open runs both forms of decrypt with the recipient's key and list, and
/// allow_zip when `zip`; gives the code of the error-code form.
template <typename... Holders>
std::error_code open_both(const std::string& token, jwt::jwe& out, Holders... holders) {
  std::error_code ec;
  fuzz::no_throw("decrypt(ec)", [&] { out = jwt::decrypt(token, ec, holders...); });
  fuzz::throwing_decrypt_agrees("throwing decrypt", ec,
                                [&] { (void)jwt::decrypt(token, holders...); });
  return ec;
}

template <typename... Holders>
std::error_code open(const std::string& token, const fuzz::jwe_recipient& r, jwt::jwe& out,
                     Holders... holders) {
  if (r.algs.empty()) {
    return open_both(token, out, jwt::params::key(r.key),
                     jwt::params::max_pbes2_count(fuzz::jwe_max_pbes2_count), holders...);
  }
  return open_both(token, out, jwt::params::key(r.key), jwt::params::key_managements(r.algs),
                   jwt::params::max_pbes2_count(fuzz::jwe_max_pbes2_count), holders...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string token = fuzz::as_string(data, size);
  for (const fuzz::jwe_recipient& r : fuzz::jwe_recipients()) {
    jwt::jwe plain;
    jwt::jwe zipped;
    const std::error_code ec = open(token, r, plain);
    const std::error_code zip_ec =
        open(token, r, zipped, jwt::params::allow_zip(fuzz::jwe_zip_limit));
    if (!zip_ec) {
      fuzz::check_opened(zipped, r, true);
      if (zipped.header().contains("zip")) {
        fuzz::check(ec == jwt::JweErrc::ZipNotAllowed, "a \"zip\" token without allow_zip",
                    r.name + std::string(": ") + fuzz::describe(ec));
      }
      fuzz::reopen(fuzz::encrypt_again(zipped, r), r, zipped);
    }
    if (!ec) {
      fuzz::check_opened(plain, r, false);
      fuzz::check(!zip_ec && zipped.plaintext() == plain.plaintext() &&
                      zipped.alg() == plain.alg() && zipped.enc() == plain.enc(),
                  "allow_zip changed how a token without \"zip\" opens", r.name);
    } else if (ec != jwt::JweErrc::ZipNotAllowed) {
      fuzz::check(ec == zip_ec, "allow_zip changed a failure that is not about \"zip\"",
                  r.name + std::string(": ") + fuzz::describe(ec) + " vs " +
                      fuzz::describe(zip_ec));
    }
  }
  return 0;
}

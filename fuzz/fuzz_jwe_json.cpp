// Fuzz target: jwt::decrypt_json, both JSON serializations.
//
// The input is the JSON text (flattened or general). It is opened with each recipient key of
// jwe_checks.hpp, with and without params::allow_zip, and must satisfy
// everything that file states; the two runs must also agree (same code, same
// plaintext) for a token whose header has no "zip", and the run without
// allow_zip must fail for one that has. What opens names a recipient that
// the text holds (recipient() below the count of "recipients", 0 for the
// flattened form); it is encrypted again in the compact form to that
// recipient's key and must open to the same plaintext.
#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>
#include <jwt/jwe_zip.hpp>

#include <cstddef>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fuzz_common.hpp"
#include "jwe_checks.hpp"

namespace {

/// open runs both forms of decrypt with the recipient's key and list, and
/// allow_zip when `zip`; gives the code of the error-code form.
template <typename... Holders>
std::error_code open_both(const std::string& token, jwt::jwe& out, Holders... holders) {
  std::error_code ec;
  fuzz::no_throw("decrypt_json(ec)", [&] { out = jwt::decrypt_json(token, ec, holders...); });
  fuzz::throwing_decrypt_agrees("throwing decrypt_json", ec,
                                [&] { (void)jwt::decrypt_json(token, holders...); });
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

/// recipient_count gives how many recipients an opened text holds: the
/// length of "recipients", or 1 for the flattened form.
std::size_t recipient_count(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_object() && doc.contains("recipients") && doc.at("recipients").is_array()) {
    return doc.at("recipients").size();
  }
  return 1;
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
      fuzz::check(zipped.recipient() < recipient_count(token),
                  "decrypt_json opened a recipient the text does not hold", r.name);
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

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
  fuzz::check_every_recipient(
      [&](jwt::jwe& out, auto... holders) {
        std::error_code ec;
        fuzz::no_throw("decrypt_json(ec)", [&] { out = jwt::decrypt_json(token, ec, holders...); });
        fuzz::throwing_decrypt_agrees("throwing decrypt_json", ec,
                                      [&] { (void)jwt::decrypt_json(token, holders...); });
        return ec;
      },
      [&](const jwt::jwe& opened, const fuzz::jwe_recipient& r) {
        fuzz::check(opened.recipient() < recipient_count(token),
                    "decrypt_json opened a recipient the text does not hold", r.name);
      });
  return 0;
}

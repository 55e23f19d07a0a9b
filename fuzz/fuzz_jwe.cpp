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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string token = fuzz::as_string(data, size);
  fuzz::check_every_recipient(
      [&](jwt::jwe& out, auto... holders) {
        std::error_code ec;
        fuzz::no_throw("decrypt(ec)", [&] { out = jwt::decrypt(token, ec, holders...); });
        fuzz::throwing_decrypt_agrees("throwing decrypt", ec,
                                      [&] { (void)jwt::decrypt(token, holders...); });
        return ec;
      },
      [](const jwt::jwe&, const fuzz::jwe_recipient&) {});
  return 0;
}

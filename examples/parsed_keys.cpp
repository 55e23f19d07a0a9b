/*
 * Parses an RSA pair and an HMAC secret once, then signs and verifies the same input with them
 * directly, without building a token.
 */
#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

bool parsed_keys(const std::string& private_pem_text, const std::string& public_pem_text,
                 const std::string& hmac_secret_bytes, const std::string& signing_input) {
  std::error_code ec;
  const jwt::key signing = jwt::key::private_pem(private_pem_text, ec); // once
  const jwt::key checking = jwt::key::public_pem(public_pem_text, ec);  // once
  const jwt::key shared = jwt::key::secret(hmac_secret_bytes);          // once

  // sign gives the raw signature bytes; a token carries them in Base64URL.
  auto [sig, err] = signing.sign(jwt::algorithm::RS256, signing_input);
  std::string segment = jwt::base64_encode(sig.data(), sig.size());
  // The Base64URL form is written over the Base64 text and can be shorter: 256 signature bytes
  // give 344 characters, then 342 without padding.
  segment.resize(jwt::base64_uri_encode(&segment[0], segment.size()));
  auto [ok, verr] = checking.verify(jwt::algorithm::RS256, signing_input, segment);

  auto [mac, merr] = shared.sign(jwt::algorithm::HS256, signing_input);
  return !err && ok && !verr && !merr && mac.size() == 32;
}

// bench/floor.hpp - the floor: the least code that does a token's work with
// OpenSSL 3 and nlohmann::json directly.
//
// Keys are parsed once; the digest and the HMAC implementation are fetched
// once. Per call, HMAC duplicates a keyed EVP_MAC_CTX (or, for floor-pads,
// copies two pre-padded digest contexts), and RSA/ECDSA copy a
// digest-sign/verify context initialised once with the key, so that no call
// fetches an algorithm or looks up a key manager. Decoding splits the token,
// parses header and payload with nlohmann::json, checks "alg", "typ" and
// "exp" and verifies the signature.
#ifndef JWT_BENCH_FLOOR_HPP
#define JWT_BENCH_FLOOR_HPP

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bench_common.hpp"

namespace bench {

/// Unpadded Base64URL (RFC 4648 section 5).
std::string b64url_encode(std::string_view in);
/// Decodes unpadded Base64URL into out; false for any other text.
bool b64url_decode(std::string_view in, std::string& out);

/// How a floor codec gets its key and context for each call.
enum class floor_mode {
  /// Key parsed once, context initialised once and copied per call.
  prepared,
  /// Key parsed once, EVP_DigestSignInit/VerifyInit per call with the
  /// fetched digest (what most code does; for comparison only).
  init_per_call,
  /// PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY per call, then as
  /// init_per_call: the PEM-text work done through the generic PEM reader.
  pem_per_call,
  /// HMAC only: as prepared, but HMAC composed from two SHA-2 contexts that
  /// absorbed the key's inner and outer pads once and are copied per call,
  /// the technique the library uses (the honest floor for its HS rows).
  hmac_pads,
};

codec_ptr make_floor_codec(const alg_desc& alg, const key_texts& keys,
                           floor_mode mode = floor_mode::prepared);

/// Encodes an arbitrary payload with the floor's prepared key; used to make
/// the tokens every decoder reads.
std::string floor_encode_json(const alg_desc& alg, const key_texts& keys,
                              const nlohmann::json& payload);

/// The payload of the main token: the six claims, as the floor builds it.
nlohmann::json claims_json(const claims& c);

/// The scaling control: splits a token and parses its header and payload
/// JSON, nothing else; returns whether both parsed as objects.
bool json_control(std::string_view token);

} // namespace bench

#endif // JWT_BENCH_FLOOR_HPP

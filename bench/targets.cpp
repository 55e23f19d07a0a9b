// bench/targets.cpp - the targets; see targets.hpp. Each group names what
// it compares and the limit; the rows of the targets table are made from
// these in this order.
#include "targets.hpp"

#include <algorithm>
#include <cstring>

#include "alloc_count.hpp"

namespace bench {
namespace {

/// jwt-key ÷ a floor, encode and decode+verify, for every algorithm of a
/// family (an algorithm of a family without a row has no target). HMAC has
/// two: the EVP_MAC floor, and floor-pads, which computes HMAC the way the
/// library does (pre-padded SHA-2 contexts) and so compares like with like.
struct family_target {
  family fam;
  int floor;
  limit lim;
};
const family_target key_vs_floor_targets[] = {
    {family::hmac, c_floor, {true, 1.10}},    {family::hmac, c_floor_pads, {true, 1.10}},
    {family::rsa, c_floor, {true, 1.05}},     {family::ecdsa, c_floor, {true, 1.05}},
    {family::rsa_pss, c_floor, {true, 1.05}}, {family::eddsa, c_floor, {true, 1.05}},
};

struct alg_target {
  const char* alg;
  limit lim;
};
/// jwt-verifier ÷ a floor, decode+verify: HS256 below the floors (the
/// target is to beat a straightforward OpenSSL + nlohmann implementation),
/// RS256 and ES256 at their cost.
struct verifier_target {
  const char* alg;
  int floor;
  limit lim;
};
const verifier_target verifier_targets[] = {
    {"HS256", c_floor, {true, 0.90}},
    {"HS256", c_floor_pads, {true, 0.90}},
    {"RS256", c_floor, {true, 1.02}},
    {"ES256", c_floor, {true, 1.02}},
};
/// libjwt ÷ jwt-key, decode+verify.
const alg_target peer_targets[] = {
    {"HS256", {false, 1.5}},
    {"RS256", {false, 10.0}},
    {"ES256", {false, 10.0}},
};
/// jwt-key, 64 KB ÷ 4 KB decode+verify: at most 1.2 times linear growth.
const alg_target payload_growth_targets[] = {
    {"HS256", {true, 1.2 * 16}},
    {"RS256", {true, 1.2 * 16}},
};

/// jwt-key ÷ floor-pads, decode+verify of a payload of many claims: the
/// library's cost per claim at the floor's.
struct payload_target {
  const char* alg;
  std::size_t size;
  limit lim;
};
const payload_target payload_floor_targets[] = {
    {"HS256", 65536, {true, 1.00}},
    {"HS256", 1048576, {true, 1.00}},
};

/// jwt-pem ÷ jwt-key: the key text read on every call against a key parsed
/// once, encode or decode+verify. The signing rows are shown for comparison
/// (info): a freshly made private key costs OpenSSL work that a parsed key
/// did once (the EC group built by name, RSA blinding, the Ed25519/Ed448
/// public key), whoever reads the text; their targets are against
/// floor-fromdata below. The RSA decode rows too: a freshly read RSA key pays
/// OpenSSL's Montgomery setup on its first public operation.
struct pem_target {
  const char* alg;
  const char* op;
  limit lim;
  bool info = false;
};
const pem_target pem_vs_key_targets[] = {
    {"ES256", "decode", {true, 1.25}},       {"ES384", "decode", {true, 1.25}},
    {"ES512", "decode", {true, 1.25}},       {"ES256K", "decode", {true, 1.25}},
    {"ES256K", "encode", {true, 1.25}},      {"EdDSA", "decode", {true, 1.25}},
    {"EdDSA", "encode", {true, 1.25}, true}, {"Ed448", "decode", {true, 1.25}},
    {"Ed448", "encode", {true, 1.25}, true}, {"ES256", "encode", {true, 1.50}, true},
    {"RS256", "encode", {true, 1.20}, true}, {"RS256", "decode", {true, 1.25}, true},
    {"PS256", "decode", {true, 1.25}, true},
};

/// jwt-pem ÷ floor-fromdata, encode: signing from key text against OpenSSL's
/// cheapest non-deprecated import of the same PEM text (Base64 and DER walked
/// by hand, EVP_PKEY_fromdata on a prepared context) plus one signature with
/// that fresh key (floor_text.hpp), one row per kind of key.
struct text_sign_target {
  const char* alg;
  const char* key; // the key kind, for the row's text
  limit lim;
};
const text_sign_target text_sign_targets[] = {
    {"RS256", "RSA-2048", {true, 1.10}}, {"PS256", "RSA-2048", {true, 1.10}},
    {"ES256", "P-256", {true, 1.10}},    {"ES384", "P-384", {true, 1.10}},
    {"ES512", "P-521", {true, 1.10}},    {"ES256K", "secp256k1", {true, 1.10}},
    {"EdDSA", "Ed25519", {true, 1.10}},  {"Ed448", "Ed448", {true, 1.10}},
};

/// Decode+verify of the kid token through params::keys(set of kid_set_size
/// keys) ÷ through params::key: selecting the key costs under 2 %.
const limit kid_set_target{true, 1.02};
/// key::from_jwk ÷ key::public_pem of the same key: reading a key from its JWK
/// costs less than from its PEM text.
struct jwk_target {
  const char* key; // the key case
  limit lim;
};
const jwk_target jwk_vs_pem_targets[] = {
    {"RSA-2048 public", {true, 1.00, true}},
};

/// verify_jws ÷ decode with params::verify(false) of the same token, keys
/// parsed once: verifying a JWS costs what decoding the token without claim
/// checks costs. sign_jws ÷ jwt_object signing of the same bytes is shown
/// for comparison.
const limit jws_verify_target{true, 1.02};
/// key_set::from_jwks of a set of 10 as text, find and verify of one kid ÷
/// the floor that reads only that kid's entry (key::from_jwk) and verifies.
const limit jwks_lazy_target{true, 1.5};
/// verify_jws_json of the general form with one signature ÷ verify_jws of
/// the same token: the JSON form costs at most 10 % more.
const limit jws_general_target{true, 1.10};

/// The key of an in-memory key's EVP_PKEY handle (key::from_pkey) ÷ the key
/// read from its PEM text, signing and verifying: a handle costs nothing more.
const limit pkey_target{true, 1.02};

/// Allocations per HS256 decode+verify with a parsed key ÷ the floor's
/// (floor-pads: the same HMAC technique).
const limit allocation_target{true, 1.00};

/// A contender's speed-up on the most threads ÷ the control's; an info row
/// is the floor's own figure, shown for comparison without a verdict.
struct thread_target {
  const char* alg;
  int contender;
  limit lim;
  bool info;
};
const thread_target thread_targets[] = {
    {"HS256", c_key, {false, 0.9}, false},       {"HS256", c_floor, {false, 0.9}, true},
    {"HS256", c_floor_pads, {false, 0.9}, true}, {"RS256", c_key, {false, 0.9}, false},
    {"RS256", c_floor, {false, 0.9}, true},
};

std::string size_label(std::size_t bytes) {
  if (bytes >= 1048576 && bytes % 1048576 == 0) {
    return std::to_string(bytes / 1048576) + " MB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) {
    return std::to_string(bytes / 1024) + " KB";
  }
  return std::to_string(bytes) + " B";
}

} // namespace

int max_threads() {
  return thread_counts.back();
}

std::vector<target_row> collect_targets(const fixture& fx) {
  std::vector<target_row> rows;
  for (const auto& alg : all_algs()) {
    for (const auto& t : key_vs_floor_targets) {
      if (t.fam != alg.fam) {
        continue;
      }
      for (const char* op : {"encode", "decode"}) {
        const bool encode = std::strcmp(op, "encode") == 0;
        rows.push_back(
            {std::string(alg.name) + " " + op + ": jwt-key ÷ " + contender_names[t.floor],
             main_name(alg, op, t.floor), main_name(alg, op, c_key), t.lim,
             op_of(fx, codec_for(fx, alg, t.floor), encode, &main_token(fx, alg)),
             op_of(fx, codec_for(fx, alg, c_key), encode, &main_token(fx, alg))});
      }
    }
  }
  for (const auto& t : verifier_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    rows.push_back({std::string(t.alg) + " decode: jwt-verifier ÷ " + contender_names[t.floor],
                    main_name(alg, "decode", t.floor), main_name(alg, "decode", c_verifier), t.lim,
                    op_of(fx, codec_for(fx, alg, t.floor), false, &main_token(fx, alg)),
                    op_of(fx, codec_for(fx, alg, c_verifier), false, &main_token(fx, alg))});
  }
  for (const auto& t : pem_vs_key_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    const bool encode = std::strcmp(t.op, "encode") == 0;
    rows.push_back({std::string(t.alg) + " " + t.op + ": jwt-pem ÷ jwt-key",
                    main_name(alg, t.op, c_key), main_name(alg, t.op, c_pem), t.lim,
                    op_of(fx, codec_for(fx, alg, c_key), encode, &main_token(fx, alg)),
                    op_of(fx, codec_for(fx, alg, c_pem), encode, &main_token(fx, alg)), false,
                    t.info});
  }
  for (const auto& t : text_sign_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    rows.push_back(
        {std::string(t.alg) + " sign from key text (" + t.key + "): jwt-pem ÷ floor-fromdata",
         main_name(alg, "encode", c_floor_text), main_name(alg, "encode", c_pem), t.lim,
         op_of(fx, codec_for(fx, alg, c_floor_text), true, nullptr),
         op_of(fx, codec_for(fx, alg, c_pem), true, nullptr)});
  }
  for (const auto& t : peer_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    rows.push_back({std::string(t.alg) + " decode: libjwt ÷ jwt-key",
                    main_name(alg, "decode", c_key), main_name(alg, "decode", c_libjwt), t.lim,
                    op_of(fx, codec_for(fx, alg, c_key), false, &main_token(fx, alg)),
                    op_of(fx, codec_for(fx, alg, c_libjwt), false, &main_token(fx, alg))});
  }
  for (const auto& t : payload_growth_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    const codec* cd = codec_for(fx, alg, c_key);
    rows.push_back({std::string(t.alg) + " jwt-key: 64 KB ÷ 4 KB decode+verify",
                    payload_name(alg, 4096, c_key), payload_name(alg, 65536, c_key), t.lim,
                    op_of(fx, cd, false, &payload_token(fx, alg, 4096)),
                    op_of(fx, cd, false, &payload_token(fx, alg, 65536))});
  }
  for (const auto& t : payload_floor_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    const std::string* token = &payload_token(fx, alg, t.size);
    rows.push_back({std::string(t.alg) + " decode+verify " + size_label(t.size) +
                        " payload: jwt-key ÷ floor-pads",
                    payload_name(alg, t.size, c_floor_pads), payload_name(alg, t.size, c_key),
                    t.lim, op_of(fx, codec_for(fx, alg, c_floor_pads), false, token),
                    op_of(fx, codec_for(fx, alg, c_key), false, token)});
  }
  {
    const alg_desc& alg = alg_by_name("HS256");
    const auto floor_op = op_of(fx, codec_for(fx, alg, c_floor_pads), false, &main_token(fx, alg));
    const auto key_op = op_of(fx, codec_for(fx, alg, c_key), false, &main_token(fx, alg));
    target_row row{"HS256 decode+verify allocations: jwt-key ÷ floor-pads", "", "",
                   allocation_target};
    if (floor_op && key_op) {
      row.counted = [floor_op, key_op] {
        return allocations_per_call(key_op) / allocations_per_call(floor_op);
      };
    }
    rows.push_back(row);
  }
  for (const auto& t : thread_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    rows.push_back({std::string(t.alg) + " " + contender_names[t.contender] + ": " +
                        std::to_string(max_threads()) + "-thread speed-up ÷ control's",
                    control_name, threads_name(alg, t.contender), t.lim, control_op(fx),
                    op_of(fx, codec_for(fx, alg, t.contender), false, &main_token(fx, alg)), true,
                    t.info});
  }
  {
    const codec* by_key = fx.kid_set ? codec_for(fx, alg_by_name(kid_alg), c_key) : nullptr;
    rows.push_back({std::string(kid_alg) + " decode, header kid: keys(set of " +
                        std::to_string(kid_set_size) + ") ÷ key",
                    kid_name(c_key), kid_name(kid_set_contender), kid_set_target,
                    op_of(fx, by_key, false, &fx.kid_token),
                    op_of(fx, fx.kid_set.get(), false, &fx.kid_token)});
  }
  for (const char* alg : jws_algs) {
    rows.push_back({std::string(alg) + " verify_jws ÷ decode without claim checks",
                    jws_name(alg, jws_decode), jws_name(alg, jws_verify), jws_verify_target,
                    jws_op(fx.jws, alg, jws_decode), jws_op(fx.jws, alg, jws_verify)});
  }
  for (const char* alg : jws_algs) {
    rows.push_back({std::string(alg) + " sign_jws ÷ jwt_object signing", jws_name(alg, jws_object),
                    jws_name(alg, jws_sign), jws_verify_target, jws_op(fx.jws, alg, jws_object),
                    jws_op(fx.jws, alg, jws_sign), false, true});
  }
  rows.push_back({"RS256 key set of 10 from text, one kid: from_jwks+decode ÷ one entry's from_jwk",
                  jwks_name(jwks_floor), jwks_name(jwks_lazy), jwks_lazy_target,
                  jwks_op(fx.jwks, jwks_floor), jwks_op(fx.jwks, jwks_lazy)});
  rows.push_back({"RS256 key set of 10 from text, every entry read ÷ one entry's from_jwk",
                  jwks_name(jwks_floor), jwks_name(jwks_all), jwks_lazy_target,
                  jwks_op(fx.jwks, jwks_floor), jwks_op(fx.jwks, jwks_all), false, true});
  for (const char* alg : jws_algs) {
    rows.push_back({std::string(alg) + " verify_jws_json, general form ÷ verify_jws",
                    jws_name(alg, jws_verify), jws_name(alg, jws_general), jws_general_target,
                    jws_op(fx.jws, alg, jws_verify), jws_op(fx.jws, alg, jws_general)});
  }
  for (const char* alg : pkey_algs) {
    for (int c : {pkey_sign_pem, pkey_verify_pem}) {
      rows.push_back({std::string(alg) + (c == pkey_sign_pem ? " sign" : " verify") +
                          ": from_pkey key ÷ PEM-read key",
                      pkey_name(alg, c), pkey_name(alg, c + 1), pkey_target,
                      pkey_op(fx.pkey, alg, c), pkey_op(fx.pkey, alg, c + 1)});
    }
  }
  for (const auto& t : jwk_vs_pem_targets) {
    const auto k = std::find_if(key_cases.begin(), key_cases.end(), [&](const key_case& kc) {
      return std::strcmp(kc.name, t.key) == 0;
    });
    if (k == key_cases.end()) {
      continue;
    }
    rows.push_back({std::string(k->name) + " key reading: key::from_jwk ÷ key::public_pem",
                    keyread_name(*k, km_jwt_key), keyread_name(*k, km_from_jwk), t.lim,
                    keyread_op(fx, *k, km_jwt_key), keyread_op(fx, *k, km_from_jwk)});
  }
  for (const key_case& k : key_cases) {
    rows.push_back({std::string(k.name) + " key reading: PEM_read_bio_* ÷ text path",
                    keyread_name(k, km_text_path),
                    keyread_name(k, km_generic),
                    {false, k.reading_limit},
                    keyread_op(fx, k, km_text_path),
                    keyread_op(fx, k, km_generic)});
  }
  return rows;
}

} // namespace bench

// jwe_cookbook_examples.hpp - the cookbook's encryption examples as
// jwe_cookbook_test.cpp reads them: each file's input, published headers
// and generated values; the keys it names; the parameters that fix those
// values for encrypt and encrypt_json; and the table of example files.
#ifndef JWT_TEST_JWE_COOKBOOK_EXAMPLES_HPP
#define JWT_TEST_JWE_COOKBOOK_EXAMPLES_HPP

#include <jwt/jwt.hpp>

#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>
#include <jwt/jwe_zip.hpp>
#include <jwt/jws.hpp>
#include <jwt/key.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/aes_gcm.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/token_segments.hpp"

namespace jwe_cookbook {

using jwt::JweErrc;
using jwt::key;
using jwt::key_management_family;
using jwt::key_management_row;
using nlohmann::json;
namespace params = jwt::params;

using jwt_test::b64url_decode;

inline json load(const std::string& file) {
  std::ifstream in(std::string(JWT_JOSE_COOKBOOK_DIR) + "/" + file);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return json::object();
  }
  return json::parse(in);
}

inline key jwk_key(const json& jwk) {
  std::error_code ec;
  key k = key::from_jwk(jwk, ec);
  EXPECT_FALSE(ec) << jwk.dump() << ": " << ec.message();
  return k;
}

// The public members of a JWK (a copy without the private ones).
inline json public_half(const json& jwk) {
  json pub = jwk;
  for (const char* member : {"d", "p", "q", "dp", "dq", "qi"}) {
    pub.erase(member);
  }
  return pub;
}

inline std::string member_bytes(const json& object, const char* name) {
  return object.contains(name) ? b64url_decode(object.at(name).get<std::string>()) : std::string();
}

// What an example gives, read from its file.
struct example {
  std::string name;
  json doc;        // the example (of section 6: its "encrypt" part)
  json recipients; // the JWK of each recipient; one for all but 5.13
  std::string password;
  std::string plaintext;
  std::string alg;
  std::string enc;
  bool zip = false;
  std::string aad;
  json protected_header; // the published protected header; null if none
  json unprotected;      // the shared unprotected members; null if none
  // The generated values.
  std::string cek;
  std::string iv;
  std::string key_wrap_iv;
  std::string salt;
  std::uint32_t count = 0;
  json ephemeral; // the ephemeral private key as a JWK; null if none
};

inline example read_example(const std::string& file) {
  example ex;
  ex.name = file;
  json doc = load(file);
  if (doc.contains("encrypt")) {
    doc = doc.at("encrypt");
  }
  ex.doc = doc;
  const json& input = doc.at("input");
  ex.plaintext = input.at("plaintext").get<std::string>();
  if (input.contains("pwd")) {
    ex.password = input.at("pwd").get<std::string>();
  } else {
    ex.recipients = input.at("key").is_array() ? input.at("key") : json::array({input.at("key")});
  }
  ex.alg = input.at("alg").is_string() ? input.at("alg").get<std::string>() : std::string();
  ex.zip = input.contains("zip");
  ex.aad = input.value("aad", std::string());
  const json& content = doc.at("encrypting_content");
  ex.protected_header = content.value("protected", json());
  ex.unprotected = content.value("unprotected", json());
  // "enc" and "epk" from the published headers (5.13's input misspells its
  // "enc").
  const json& joined = ex.protected_header.contains("enc") ? ex.protected_header : ex.unprotected;
  ex.enc = joined.at("enc").get<std::string>();

  const json& generated = doc.at("generated");
  ex.cek = member_bytes(generated, "cek");
  ex.iv = member_bytes(generated, "iv");
  if (doc.contains("encrypting_key") && doc.at("encrypting_key").is_object()) {
    const json& wrapping = doc.at("encrypting_key");
    ex.key_wrap_iv = member_bytes(wrapping, "iv");
    ex.salt = member_bytes(wrapping, "salt");
    ex.count = wrapping.value("iteration_count", 0u);
    if (wrapping.contains("epk")) {
      ex.ephemeral = joined.at("epk");
      ex.ephemeral["d"] = wrapping.at("epk").at("d");
    }
  }
  return ex;
}

inline key recipient_key(const example& ex, std::size_t i = 0) {
  return ex.password.empty() ? jwk_key(ex.recipients.at(i)) : key::password(ex.password);
}

inline key sender_key(const example& ex, std::size_t i = 0) {
  return ex.password.empty() ? jwk_key(public_half(ex.recipients.at(i)))
                             : key::password(ex.password);
}

// Runs `f` with the decrypt parameters of the example: its key, its "alg"
// allowed (PBES2 must be named), and allow_zip where it compresses.
template <typename F, typename... P>
auto with_decrypt_params(const example& ex, const key& k, F&& f, P&&... p) {
  if (ex.zip) {
    return f(params::key(k), params::key_managements({ex.alg}), params::allow_zip(1 << 20),
             std::forward<P>(p)...);
  }
  return f(params::key(k), params::key_managements({ex.alg}), std::forward<P>(p)...);
}

// Runs `f` with the example's generated values as fixed_* parameters, as
// its key management takes them.
template <typename F>
inline std::string with_generated(const example& ex, F&& f) {
  const jwt::key_management_info* row = key_management_row(jwt::key_management_from_str(ex.alg));
  if (row == nullptr) {
    ADD_FAILURE() << ex.alg << " has no row";
    return {};
  }
  const auto iv = params::fixed_iv(ex.iv);
  switch (row->family) {
  case key_management_family::direct:
    return f(iv);
  case key_management_family::aes_kw:
  case key_management_family::rsa_oaep:
    return f(params::fixed_content_key(ex.cek), iv);
  case key_management_family::aes_gcm_kw:
    return f(params::fixed_content_key(ex.cek), iv, params::fixed_key_wrap_iv(ex.key_wrap_iv));
  case key_management_family::ecdh_es:
    return f(params::fixed_ephemeral_key(jwk_key(ex.ephemeral)), iv);
  case key_management_family::ecdh_es_kw:
    return f(params::fixed_content_key(ex.cek), params::fixed_ephemeral_key(jwk_key(ex.ephemeral)),
             iv);
  case key_management_family::pbes2:
    return f(params::fixed_content_key(ex.cek), iv, params::fixed_pbes2_salt(ex.salt),
             params::pbes2_count(ex.count));
  }
  return {};
}

// The protected members the caller gives ("kid", "cty"): those the key
// management and content encryption write themselves left out.
inline json caller_headers(const json& header) {
  json members = json::object();
  if (!header.is_object()) {
    return members;
  }
  for (const auto& member : header.items()) {
    const std::string& name = member.key();
    if (name != "alg" && name != "enc" && name != "zip" && name != "epk" && name != "p2s" &&
        name != "p2c" && name != "iv" && name != "tag") {
      members[name] = member.value();
    }
  }
  return members;
}

// The compact encryption of the example with its generated values fixed.
inline std::string encrypt_compact(const example& ex, std::error_code& ec) {
  const key sender = sender_key(ex);
  return with_generated(ex, [&](auto&&... fixed) {
    if (ex.zip) {
      return jwt::encrypt(ex.plaintext, ec, params::key_management(ex.alg),
                          params::content_encryption(ex.enc), params::key(sender),
                          params::headers(caller_headers(ex.protected_header)), params::zip(),
                          fixed...);
    }
    return jwt::encrypt(ex.plaintext, ec, params::key_management(ex.alg),
                        params::content_encryption(ex.enc), params::key(sender),
                        params::headers(caller_headers(ex.protected_header)), fixed...);
  });
}

using jwt_test::segments;

// Whether the example's encrypted key is randomised whatever is fixed.
inline bool randomised_key(const example& ex) {
  const jwt::key_management_info* row = key_management_row(jwt::key_management_from_str(ex.alg));
  return row != nullptr && row->family == key_management_family::rsa_oaep;
}

// The rows: every example file, and what it must do.
struct row {
  const char* file;
  std::error_code refused; // clear: the example opens and encrypts
};

inline const row rows[] = {
    {"jwe/5_1.key_encryption_using_rsa_v15_and_aes-hmac-sha2.json", JweErrc::Rsa1_5Refused},
    {"jwe/5_2.key_encryption_using_rsa-oaep_with_aes-gcm.json", {}},
    {"jwe/5_3.key_wrap_using_pbes2-aes-keywrap_with-aes-cbc-hmac-sha2.json", {}},
    {"jwe/5_4.key_agreement_with_key_wrapping_using_ecdh-es_and_aes-keywrap_with_aes-gcm.json", {}},
    {"jwe/5_5.key_agreement_using_ecdh-es_with_aes-cbc-hmac-sha2.json", {}},
    {"jwe/5_6.direct_encryption_using_aes-gcm.json", {}},
    {"jwe/5_7.key_wrap_using_aes-gcm_keywrap_with_aes-cbc-hmac-sha2.json", {}},
    {"jwe/5_8.key_wrap_using_aes-keywrap_with_aes-gcm.json", {}},
    {"jwe/5_9.compressed_content.json", {}},
    {"jwe/5_10.including_additional_authentication_data.json", {}},
    {"jwe/5_11.protecting_specific_header_fields.json", {}},
    {"jwe/5_12.protecting_content_only.json", {}},
    {"6.nesting_signatures_and_encryption.json", {}},
    {"curve25519/ecdh-es.json", {}},
};

// The JSON encryption of a one-recipient example, with its generated values
// fixed: "alg" and "kid" where the example has them (the protected header,
// or the shared unprotected one), its AAD, its compression.
inline std::string encrypt_json_form(const example& ex, jwt::jwe_json_form form,
                                     std::error_code& ec) {
  const std::vector<jwt::jwe_recipient> to = {{sender_key(ex), ex.alg, json::object()}};
  const json unprotected = ex.unprotected.is_object() ? ex.unprotected : json::object();
  return with_generated(ex, [&](auto&&... fixed) {
    auto run = [&](auto&&... more) {
      return jwt::encrypt_json(ex.plaintext, to, ec, params::content_encryption(ex.enc),
                               params::headers(caller_headers(ex.protected_header)), form, fixed...,
                               more...);
    };
    if (ex.zip) {
      return run(params::zip());
    }
    if (!ex.aad.empty()) {
      return run(params::aad(ex.aad), params::unprotected(unprotected));
    }
    return run(params::unprotected(unprotected));
  });
}

// The published JSON form, as this library writes the same token: a
// general form always has "recipients", for dir and ECDH-ES one with no
// members.
inline json as_written(json doc, bool general) {
  if (general && !doc.contains("recipients")) {
    doc["recipients"] = json::array({json::object()});
  }
  return doc;
}

} // namespace jwe_cookbook

#endif // JWT_TEST_JWE_COOKBOOK_EXAMPLES_HPP

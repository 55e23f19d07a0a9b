// bench/library.cpp - the library contenders; see library.hpp.
#include "library.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <jwt/jwt.hpp>

namespace bench {
namespace {

// Wraps the jwt library in the benchmark's codec interface, so that its different ways of
// supplying a key can be timed on the same work. One codec takes the key as text, as a parsed key
// or through a prebuilt verifier; a second looks the verifying key up in a key set. Both do their
// key setup in the constructor and throw if it fails, while encode reports failure as an empty
// string and decode as false. The free functions after them time single key-reading steps, convert
// PEM keys to JWK text and assemble the key set.
class library_codec final : public codec {
 public:
  library_codec(const alg_desc& alg, const key_texts& keys, library_api api)
      : alg_name_(alg.name), api_(api), sign_text_(keys.signing_key(alg)),
        verify_text_(keys.verifying_key(alg)) {
    // HMAC uses one secret for both directions, so the signing key is reused as the verifying key
    // and no PEM is read.
    if (alg.fam == family::hmac) {
      sign_key_ = jwt::key::secret(sign_text_);
      verify_key_ = sign_key_;
      make_verifier();
      return;
    }
    std::error_code ec;
    sign_key_ = jwt::key::private_pem(sign_text_, ec);
    if (ec) {
      throw std::runtime_error("jwt::key::private_pem: " + ec.message());
    }
    verify_key_ = jwt::key::public_pem(verify_text_, ec);
    if (ec) {
      throw std::runtime_error("jwt::key::public_pem: " + ec.message());
    }
    // Has to come last, since the verifier is built from verify_key_.
    make_verifier();
  }

  std::string encode(const claims& c) const override {
    auto payload =
        jwt::params::payload({{"iss", c.iss}, {"sub", c.sub}, {"aud", c.aud}, {"jti", c.jti}});
    std::error_code ec;
    std::string token;
    // Both parsed_key and verifier sign with the already parsed key and differ only in decode. The
    // pem_text branch hands over the key text on every call.
    if (api_ != library_api::pem_text) {
      jwt::jwt_object obj{jwt::params::algorithm(alg_name_), std::move(payload),
                          jwt::params::key(sign_key_)};
      // These claims have to be added before signature is called, because the token it returns
      // must already contain them.
      obj.add_claim("iat", c.iat).add_claim("exp", c.exp);
      token = obj.signature(ec);
    } else {
      jwt::jwt_object obj{jwt::params::algorithm(alg_name_), std::move(payload),
                          jwt::params::secret(sign_text_)};
      obj.add_claim("iat", c.iat).add_claim("exp", c.exp);
      token = obj.signature(ec);
    }
    return ec ? std::string() : token;
  }

  bool decode(const std::string& token) const override {
    std::error_code ec;
    if (api_ == library_api::verifier) {
      // The decoded object is built and then dropped; the outcome is read from ec alone.
      auto obj = verifier_->decode(token, ec);
      return !ec;
    }
    if (api_ == library_api::parsed_key) {
      auto obj = jwt::decode(token, jwt::params::algorithms({alg_name_}), ec,
                             jwt::params::key(verify_key_));
      return !ec;
    }
    // What remains is pem_text: the verifying key goes in as text on each call.
    auto obj = jwt::decode(token, jwt::params::algorithms({alg_name_}), ec,
                           jwt::params::secret(verify_text_));
    return !ec;
  }

 private:
  void make_verifier() {
    // In the other modes verifier_ stays null; decode dereferences it only under this same
    // condition.
    if (api_ == library_api::verifier) {
      verifier_ = std::make_unique<const jwt::verifier>(jwt::params::algorithms({alg_name_}),
                                                        jwt::params::key(verify_key_));
    }
  }

  std::string alg_name_;
  library_api api_;
  std::string sign_text_, verify_text_;
  jwt::key sign_key_, verify_key_;
  std::unique_ptr<const jwt::verifier> verifier_;
};

/// decode through params::keys(set); encode as parsed_key, with a "kid".
class key_set_codec final : public codec {
 public:
  // Takes the set and kid by value and moves them in. Just the private key is read here, since
  // decode gets its verifying key from the set.
  key_set_codec(const alg_desc& alg, const key_texts& keys, jwt::key_set set, std::string kid)
      : alg_name_(alg.name), kid_(std::move(kid)), set_(std::move(set)) {
    std::error_code ec;
    sign_key_ = jwt::key::private_pem(keys.signing_key(alg), ec);
    if (ec) {
      throw std::runtime_error("jwt::key::private_pem: " + ec.message());
    }
  }

  std::string encode(const claims& c) const override {
    std::error_code ec;
    jwt::jwt_object obj{
        jwt::params::algorithm(alg_name_),
        jwt::params::payload({{"iss", c.iss}, {"sub", c.sub}, {"aud", c.aud}, {"jti", c.jti}}),
        jwt::params::key(sign_key_)};
    // The kid must equal the one given to this algorithm's key in the set, which
    // make_key_set_codec ensures by passing the same string to both.
    obj.add_header("kid", kid_).add_claim("iat", c.iat).add_claim("exp", c.exp);
    std::string token = obj.signature(ec);
    return ec ? std::string() : token;
  }

  bool decode(const std::string& token) const override {
    std::error_code ec;
    auto obj =
        jwt::decode(token, jwt::params::algorithms({alg_name_}), ec, jwt::params::keys(set_));
    return !ec;
  }

 private:
  std::string alg_name_;
  std::string kid_;
  jwt::key_set set_;
  jwt::key sign_key_;
};

} // namespace

codec_ptr make_library_codec(const alg_desc& alg, const key_texts& keys, library_api api) {
  return std::make_unique<library_codec>(alg, keys, api);
}

bool text_path_read_key(const std::string& pem, bool is_private, const char* keytype) {
  // Only the exact text "RSA" selects the RSA path; any other keytype is read as an EC key.
  const bool rsa = std::string(keytype) == "RSA";
  if (is_private) {
    std::error_code ec;
    EVP_PKEY* raw = rsa ? jwt::PEMSign<jwt::algo::RS256>::load_key(pem, ec)
                        : jwt::PEMSign<jwt::algo::ES256>::load_key(pem, ec);
    jwt::detail::pkey_ptr key(raw);
    return !ec && key != nullptr;
  }
  // The verifier has no reading step of its own in the public interface;
  // this is the one PEMSign<...>::verify runs first.
  return jwt::detail::read_pem_key(pem, jwt::detail::key_use::verify,
                                   rsa ? EVP_PKEY_RSA : EVP_PKEY_EC) != nullptr;
}

bool parsed_key_read(const std::string& pem, bool is_private) {
  std::error_code ec;
  const jwt::key k = is_private ? jwt::key::private_pem(pem, ec) : jwt::key::public_pem(pem, ec);
  // Success needs both no error and a key that isn't empty.
  return !ec && !k.empty();
}

std::string jwk_text(const std::string& pem, bool is_private) {
  std::error_code ec;
  const jwt::key k = is_private ? jwt::key::private_pem(pem, ec) : jwt::key::public_pem(pem, ec);
  // A failed read becomes a null JSON value, so one test below covers both an unreadable key and
  // one without a JWK form. The flag asks for the private form exactly when a private key was
  // read.
  const nlohmann::json jwk = ec ? nlohmann::json() : k.to_jwk(is_private);
  if (jwk.is_null()) {
    throw std::runtime_error("no JWK form for a fixture key");
  }
  return jwk.dump();
}

bool jwk_key_read(const std::string& jwk) {
  std::error_code ec;
  const jwt::key k = jwt::key::from_jwk(jwk, ec);
  return !ec && !k.empty();
}

// Places the algorithm's own verifying key in the middle of a set of the given size and fills the
// other places with other fixture keys. With size 5 and three fillers, the own key is "key-002" at
// index 2, and indices 0, 1, 3 and 4 take fillers 0, 1, 2 and 0.
codec_ptr make_key_set_codec(const alg_desc& alg, const key_texts& keys, std::size_t size,
                             std::string& contents) {
  const auto kid_at = [](std::size_t i) {
    // Pads to three digits, so 7 becomes "key-007"; larger numbers simply grow, and 32 characters
    // hold even a 64-bit index.
    char name[32];
    std::snprintf(name, sizeof name, "key-%03zu", i);
    return std::string(name);
  };
  const std::string kid = kid_at(size / 2);
  const std::string& own = keys.verifying_key(alg);
  // The filler: each other asymmetric fixture verifying key once.
  std::vector<std::string> texts;
  std::vector<nlohmann::json> fillers;
  std::string filler_names;
  for (const auto& other : all_algs()) {
    const std::string& text = keys.verifying_key(other);
    // Keys are compared by their PEM text: one shared by several algorithms is used once, and the
    // own key never appears as a filler.
    if (other.fam == family::hmac || text == own ||
        std::find(texts.begin(), texts.end(), text) != texts.end()) {
      continue;
    }
    texts.push_back(text);
    std::error_code ec;
    nlohmann::json jwk = jwt::key::public_pem(text, ec).to_jwk();
    if (ec || jwk.is_null()) {
      continue;
    }
    fillers.push_back(std::move(jwk));
    filler_names += (filler_names.empty() ? "" : ", ") + std::string(other.name);
  }
  std::error_code ec;
  nlohmann::json selected = jwt::key::public_pem(own, ec).to_jwk();
  // A size of 0 must be refused here, because size - 1 further down would wrap round. At least one
  // filler is required even for a set of one key.
  if (ec || selected.is_null() || fillers.empty() || size == 0) {
    throw std::runtime_error("no JWK form for the fixture keys of the key set");
  }
  nlohmann::json entries = nlohmann::json::array();
  for (std::size_t i = 0, f = 0; i < size; ++i) {
    // f advances only when a filler is taken, so the middle slot doesn't skip one. The entry is a
    // copy, and writing its kid leaves the source unchanged for the next round.
    nlohmann::json jwk = i == size / 2 ? selected : fillers[f++ % fillers.size()];
    jwk["kid"] = kid_at(i);
    entries.push_back(std::move(jwk));
  }
  jwt::key_set set = jwt::key_set::from_jwks(nlohmann::json{{"keys", entries}}.dump(), ec);
  // Every entry has to be accepted; otherwise the measured set would be smaller than the size that
  // contents reports.
  if (ec || set.size() != size || set.skipped() != 0) {
    throw std::runtime_error("jwt::key_set::from_jwks: " +
                             (ec ? ec.message() : std::to_string(set.size()) + " keys read"));
  }
  // Written only once the set has been built, so contents keeps its old value when an exception is
  // thrown.
  contents = std::to_string(size) + " public keys under the kids " + kid_at(0) + " to " +
             kid_at(size - 1) + ": the " + alg.name + " fixture key as " + kid + ", and " +
             std::to_string(size - 1) + " others cycling over the fixture verifying keys of " +
             filler_names;
  return std::make_unique<key_set_codec>(alg, keys, std::move(set), kid);
}

} // namespace bench

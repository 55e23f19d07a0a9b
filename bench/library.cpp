// bench/library.cpp - the library contenders; see library.hpp.
#include "library.hpp"

#include <memory>
#include <stdexcept>
#include <system_error>

#include <jwt/jwt.hpp>

namespace bench {
namespace {

class library_codec final : public codec {
 public:
  library_codec(const alg_desc& alg, const key_texts& keys, library_api api)
      : alg_name_(alg.name), api_(api), sign_text_(keys.signing_key(alg)),
        verify_text_(keys.verifying_key(alg)) {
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
    make_verifier();
  }

  std::string encode(const claims& c) const override {
    auto payload =
        jwt::params::payload({{"iss", c.iss}, {"sub", c.sub}, {"aud", c.aud}, {"jti", c.jti}});
    std::error_code ec;
    std::string token;
    if (api_ != library_api::pem_text) {
      jwt::jwt_object obj{jwt::params::algorithm(alg_name_), std::move(payload),
                          jwt::params::key(sign_key_)};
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
      auto obj = verifier_->decode(token, ec);
      return !ec;
    }
    if (api_ == library_api::parsed_key) {
      auto obj = jwt::decode(token, jwt::params::algorithms({alg_name_}), ec,
                             jwt::params::key(verify_key_));
      return !ec;
    }
    auto obj = jwt::decode(token, jwt::params::algorithms({alg_name_}), ec,
                           jwt::params::secret(verify_text_));
    return !ec;
  }

 private:
  void make_verifier() {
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

} // namespace

codec_ptr make_library_codec(const alg_desc& alg, const key_texts& keys, library_api api) {
  return std::make_unique<library_codec>(alg, keys, api);
}

bool text_path_read_key(const std::string& pem, bool is_private, const char* keytype) {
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
  return !ec && !k.empty();
}

} // namespace bench

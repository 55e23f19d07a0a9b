// bench/floor.cpp - the floor contender; see floor.hpp.
#include "floor.hpp"

#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace bench {
namespace {

// Implements the benchmark's baseline JWT codec directly on OpenSSL and nlohmann::json, together
// with its own unpadded Base64URL routines. The codec's constructor does the setup: it fetches the
// digest, reads the keys and fills keyed template contexts. Encoding then serialises header and
// payload, signs the joined text and appends the signature; decoding splits the token, checks the
// JSON, and verifies the signature last over the text as received. The const signing and verifying
// methods copy the templates and never feed data to them, so one codec serves many calls. Setup
// failures throw through fail, while per-call failures come back as an empty string or false. The
// unique_ptr deleters below release the OpenSSL handles on all of these paths.
struct md_free {
  void operator()(EVP_MD* p) const noexcept { EVP_MD_free(p); }
};
struct mac_free {
  void operator()(EVP_MAC* p) const noexcept { EVP_MAC_free(p); }
};
struct mac_ctx_free {
  void operator()(EVP_MAC_CTX* p) const noexcept { EVP_MAC_CTX_free(p); }
};
struct md_ctx_free {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
struct pkey_free {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct bio_free {
  void operator()(BIO* p) const noexcept { BIO_free_all(p); }
};
struct sig_free {
  void operator()(ECDSA_SIG* p) const noexcept { ECDSA_SIG_free(p); }
};
using md_ptr = std::unique_ptr<EVP_MD, md_free>;
using mac_ptr = std::unique_ptr<EVP_MAC, mac_free>;
using mac_ctx_ptr = std::unique_ptr<EVP_MAC_CTX, mac_ctx_free>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_free>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
using bio_ptr = std::unique_ptr<BIO, bio_free>;
using sig_ptr = std::unique_ptr<ECDSA_SIG, sig_free>;

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("floor: ") + what);
}

// Returns null when the PEM text doesn't parse; only a failed BIO throws. Callers therefore test
// the result: the constructor turns null into an exception, sign into an empty string.
pkey_ptr read_private(const std::string& pem) {
  // The memory BIO reads straight from pem's buffer without copying it, so pem has to outlive the
  // BIO.
  bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    fail("BIO_new_mem_buf");
  }
  return pkey_ptr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

pkey_ptr read_public(const std::string& pem) {
  bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    fail("BIO_new_mem_buf");
  }
  return pkey_ptr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Whole seconds since the Unix epoch, the unit that the "exp" claim is compared in.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class floor_codec final : public codec {
 public:
  // Leaves exactly one set of per-call state ready: the two pad contexts, the keyed MAC template,
  // or the key pair with its two digest templates. The digest is fetched first because make_pads
  // and init both read md_.
  floor_codec(const alg_desc& alg, const key_texts& keys, floor_mode mode)
      : alg_(alg), mode_(mode), sign_pem_(keys.signing_key(alg)),
        verify_pem_(keys.verifying_key(alg)) {
    // EdDSA hashes nothing beforehand: no digest.
    if (alg.digest != nullptr) {
      md_.reset(EVP_MD_fetch(nullptr, alg.digest, nullptr));
      if (!md_) {
        fail("EVP_MD_fetch");
      }
    }
    if (alg.fam == family::hmac && mode == floor_mode::hmac_pads) {
      make_pads(keys.signing_key(alg));
      return;
    }
    // For HMAC, every mode other than hmac_pads ends up here, so init_per_call and pem_per_call
    // behave as prepared does.
    if (alg.fam == family::hmac) {
      mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
      mac_tmpl_.reset(mac_ ? EVP_MAC_CTX_new(mac_.get()) : nullptr);
      if (!mac_tmpl_) {
        fail("EVP_MAC_CTX_new");
      }
      // The parameter array holds a pointer to the digest name rather than a copy, so it must stay
      // alive until EVP_MAC_init returns. The length 0 tells OpenSSL to measure the string itself.
      OSSL_PARAM params[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(alg.digest), 0),
          OSSL_PARAM_construct_end()};
      const std::string& secret = keys.signing_key(alg);
      // The key is absorbed here once; sign duplicates this context and so starts each message
      // from the keyed state.
      if (EVP_MAC_init(mac_tmpl_.get(), reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), params) != 1) {
        fail("EVP_MAC_init");
      }
      return;
    }
    priv_ = read_private(sign_pem_);
    pub_ = read_public(verify_pem_);
    if (!priv_ || !pub_) {
      fail("PEM key");
    }
    if (alg.fam == family::ecdsa) {
      // Bytes in each half of a raw ECDSA signature, rounded up from the key's bits: 256 bits give
      // 32, and 521 bits give (521 + 7) / 8 = 66.
      ec_width_ = static_cast<std::size_t>((EVP_PKEY_get_bits(pub_.get()) + 7) / 8);
    }
    sign_tmpl_.reset(EVP_MD_CTX_new());
    verify_tmpl_.reset(EVP_MD_CTX_new());
    if (!sign_tmpl_ || !verify_tmpl_ || !init(sign_tmpl_.get(), priv_.get(), true) ||
        !init(verify_tmpl_.get(), pub_.get(), false)) {
      fail("digest context");
    }
  }

  /// init prepares a digest-signing or -verifying context for the algorithm:
  /// RSASSA-PSS with MGF1 over the digest and a salt as long as the digest for
  /// PS*, no digest for EdDSA.
  bool init(EVP_MD_CTX* ctx, EVP_PKEY* key, bool signing) const {
    // Filled in by the init call and owned by ctx, so it must not be freed here.
    EVP_PKEY_CTX* pctx = nullptr;
    const int ok = signing ? EVP_DigestSignInit(ctx, &pctx, md_.get(), nullptr, key)
                           : EVP_DigestVerifyInit(ctx, &pctx, md_.get(), nullptr, key);
    if (ok != 1) {
      return false;
    }
    // Only RSA-PSS needs more setup. The padding mode goes first, since OpenSSL accepts a PSS salt
    // length only once PSS padding is selected.
    return alg_.fam != family::rsa_pss ||
           (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md_.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1);
  }

  std::string encode(const claims& c) const override { return encode_json(claims_json(c)); }

  // Returns an empty string when signing fails, so a caller never gets a token without its
  // signature.
  std::string encode_json(const nlohmann::json& payload) const {
    nlohmann::json header = {{"alg", alg_.name}, {"typ", "JWT"}};
    std::string token = b64url_encode(header.dump());
    token += '.';
    token += b64url_encode(payload.dump());
    // Signs exactly "header.payload" in its encoded form; the second dot is added afterwards
    // because it isn't part of the signed text.
    std::string sig = sign(token);
    if (sig.empty()) {
      return {};
    }
    token += '.';
    token += b64url_encode(sig);
    return token;
  }

  // Every check must pass, and any malformed part gives false rather than an exception. For
  // "a.b.c", p1 is 1 and p2 is 3: the payload is substr(2, 1), the signature substr(4), and the
  // signed text "a.b".
  bool decode(const std::string& token) const override {
    std::string_view t(token);
    const auto p1 = t.find('.');
    if (p1 == std::string_view::npos) {
      return false;
    }
    const auto p2 = t.find('.', p1 + 1);
    // Exactly two dots are required, so a third one rejects the token.
    if (p2 == std::string_view::npos || t.find('.', p2 + 1) != std::string_view::npos) {
      return false;
    }
    // One buffer serves all three segments in turn. That works because the parsed JSON values own
    // their data and don't refer back to it.
    std::string bytes;
    if (!b64url_decode(t.substr(0, p1), bytes)) {
      return false;
    }
    // With exceptions turned off, bad JSON yields a discarded value, which fails the is_object
    // test like any other non-object.
    const auto header = nlohmann::json::parse(bytes, nullptr, false);
    if (!header.is_object()) {
      return false;
    }
    const auto alg = header.find("alg");
    // The token must name this codec's own algorithm; the header never selects the algorithm or
    // the key.
    if (alg == header.end() || !alg->is_string() ||
        alg->get_ref<const std::string&>() != alg_.name) {
      return false;
    }
    const auto typ = header.find("typ");
    // "typ" may be absent, but when present it must be exactly "JWT", case included.
    if (typ != header.end() && (!typ->is_string() || typ->get_ref<const std::string&>() != "JWT")) {
      return false;
    }
    if (!b64url_decode(t.substr(p1 + 1, p2 - p1 - 1), bytes)) {
      return false;
    }
    const auto payload = nlohmann::json::parse(bytes, nullptr, false);
    if (!payload.is_object()) {
      return false;
    }
    const auto exp = payload.find("exp");
    // A token without "exp" passes. One whose "exp" isn't an integer is refused before get
    // converts it.
    if (exp != payload.end() &&
        (!exp->is_number_integer() || exp->get<std::int64_t>() < now_seconds())) {
      return false;
    }
    if (!b64url_decode(t.substr(p2 + 1), bytes)) {
      return false;
    }
    // The signed text is taken from the token itself, not from re-serialised JSON, whose spacing
    // or member order could differ from what was signed.
    return verify(t.substr(0, p2), bytes);
  }

  // Returns the signature in its token form, before Base64URL, or an empty string on any failure.
  // Verify calls it too, to recompute an HMAC.
  std::string sign(std::string_view input) const {
    if (alg_.fam == family::hmac && mode_ == floor_mode::hmac_pads) {
      return hmac_with_pads(input);
    }
    if (alg_.fam == family::hmac) {
      // Working on a duplicate keeps the keyed template unused, so the next call needs no new key
      // setup.
      mac_ctx_ptr ctx(EVP_MAC_CTX_dup(mac_tmpl_.get()));
      unsigned char out[EVP_MAX_MD_SIZE];
      std::size_t len = 0;
      if (!ctx ||
          EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(input.data()),
                         input.size()) != 1 ||
          EVP_MAC_final(ctx.get(), out, &len, sizeof out) != 1) {
        return {};
      }
      return std::string(reinterpret_cast<char*>(out), len);
    }
    pkey_ptr per_call;
    EVP_PKEY* key = priv_.get();
    // per_call owns the freshly read key until the function returns, while key merely points at it
    // or at the shared priv_.
    if (mode_ == floor_mode::pem_per_call) {
      per_call = read_private(sign_pem_);
      key = per_call.get();
      if (key == nullptr) {
        return {};
      }
    }
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx) {
      return {};
    }
    // Prepared mode copies the template, with its key and padding settings already in place. Other
    // modes pay for a full init with the key chosen above.
    if (mode_ == floor_mode::prepared) {
      if (EVP_MD_CTX_copy_ex(ctx.get(), sign_tmpl_.get()) != 1) {
        return {};
      }
    } else if (!init(ctx.get(), key, true)) {
      return {};
    }
    // EVP_PKEY_get_size gives an upper bound. A DER-encoded ECDSA signature varies in length, so
    // the string is cut to the length actually written.
    std::string sig(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
    std::size_t len = sig.size();
    if (alg_.fam == family::eddsa) {
      // One pass over the whole message.
      if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &len,
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        return {};
      }
      sig.resize(len);
      return sig;
    }
    // The context is used once: finalise it directly instead of a copy.
    EVP_MD_CTX_set_flags(ctx.get(), EVP_MD_CTX_FLAG_FINALISE);
    if (EVP_DigestSignUpdate(ctx.get(), input.data(), input.size()) != 1 ||
        EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &len) != 1) {
      return {};
    }
    sig.resize(len);
    if (alg_.fam == family::ecdsa) {
      // OpenSSL emits ECDSA signatures as DER, while a JWT carries r and s side by side at fixed
      // width.
      return der_to_raw(sig);
    }
    return sig;
  }

  bool verify(std::string_view input, const std::string& sig) const {
    if (alg_.fam == family::hmac) {
      // HMAC has no separate verifying step: the MAC is recomputed and compared in constant time.
      // The length test must come first because CRYPTO_memcmp reads mac.size() bytes from both
      // buffers, and the empty test stops a failed MAC from matching an empty signature.
      const std::string mac = sign(input);
      return !mac.empty() && mac.size() == sig.size() &&
             CRYPTO_memcmp(mac.data(), sig.data(), mac.size()) == 0;
    }
    pkey_ptr per_call;
    EVP_PKEY* key = pub_.get();
    if (mode_ == floor_mode::pem_per_call) {
      per_call = read_public(verify_pem_);
      key = per_call.get();
      if (key == nullptr) {
        return false;
      }
    }
    std::string der;
    const std::string* checked = &sig;
    if (alg_.fam == family::ecdsa) {
      // Mirrors the conversion in sign; a signature of the wrong length is turned away before any
      // context is created.
      if (!raw_to_der(sig, der)) {
        return false;
      }
      checked = &der;
    }
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx) {
      return false;
    }
    if (mode_ == floor_mode::prepared) {
      if (EVP_MD_CTX_copy_ex(ctx.get(), verify_tmpl_.get()) != 1) {
        return false;
      }
    } else if (!init(ctx.get(), key, false)) {
      return false;
    }
    if (alg_.fam == family::eddsa) {
      // Compared with 1 because OpenSSL can also return negative values for errors, which a plain
      // truth test would take as success.
      return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(checked->data()),
                              checked->size(), reinterpret_cast<const unsigned char*>(input.data()),
                              input.size()) == 1;
    }
    EVP_MD_CTX_set_flags(ctx.get(), EVP_MD_CTX_FLAG_FINALISE);
    return EVP_DigestVerifyUpdate(ctx.get(), input.data(), input.size()) == 1 &&
           EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(checked->data()),
                                 checked->size()) == 1;
  }

 private:
  /// make_pads keys the inner and outer contexts: H(key XOR pad), the key
  /// hashed first when it is longer than the digest's block.
  void make_pads(const std::string& secret) {
    const int block = EVP_MD_get_block_size(md_.get());
    // Zero-filled so that a key shorter than the block is already padded. With a 64-byte block, a
    // 10-byte secret leaves 54 zeros after it, and a 100-byte secret under SHA-256 becomes 32 hash
    // bytes and 32 zeros.
    unsigned char k[128] = {};
    // The local arrays hold 128 bytes, the block size of SHA-384 and SHA-512, so a larger block
    // must stop here.
    if (block <= 0 || block > 128) {
      fail("block size");
    }
    if (secret.size() > static_cast<std::size_t>(block)) {
      unsigned int len = 0;
      if (EVP_Digest(secret.data(), secret.size(), k, &len, md_.get(), nullptr) != 1) {
        fail("EVP_Digest");
      }
    } else {
      std::memcpy(k, secret.data(), secret.size());
    }
    inner_.reset(EVP_MD_CTX_new());
    outer_.reset(EVP_MD_CTX_new());
    unsigned char ipad[128], opad[128];
    for (int i = 0; i < block; ++i) {
      ipad[i] = static_cast<unsigned char>(k[i] ^ 0x36);
      opad[i] = static_cast<unsigned char>(k[i] ^ 0x5c);
    }
    const auto n = static_cast<std::size_t>(block);
    // Each context has absorbed exactly one block and is left unfinished, ready to be copied for
    // each message.
    if (!inner_ || !outer_ || EVP_DigestInit_ex2(inner_.get(), md_.get(), nullptr) != 1 ||
        EVP_DigestUpdate(inner_.get(), ipad, n) != 1 ||
        EVP_DigestInit_ex2(outer_.get(), md_.get(), nullptr) != 1 ||
        EVP_DigestUpdate(outer_.get(), opad, n) != 1) {
      fail("HMAC pads");
    }
  }

  /// hmac_with_pads: HMAC(key, input) = H(outer || H(inner || input)), both
  /// prepared contexts copied into one context for the call.
  std::string hmac_with_pads(std::string_view input) const {
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    unsigned char inner[EVP_MAX_MD_SIZE], out[EVP_MAX_MD_SIZE];
    unsigned int inner_len = 0, len = 0;
    // The steps depend on their order: the inner hash is finished into its own buffer before the
    // same context is overwritten with the outer state. Any failure ends the chain and yields an
    // empty string.
    if (!ctx || EVP_MD_CTX_copy_ex(ctx.get(), inner_.get()) != 1 ||
        EVP_DigestUpdate(ctx.get(), input.data(), input.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), inner, &inner_len) != 1 ||
        EVP_MD_CTX_copy_ex(ctx.get(), outer_.get()) != 1 ||
        EVP_DigestUpdate(ctx.get(), inner, inner_len) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) {
      return {};
    }
    return std::string(reinterpret_cast<char*>(out), len);
  }

  // Converts DER to r followed by s, each ec_width_ bytes; an empty result means failure.
  std::string der_to_raw(const std::string& der) const {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    sig_ptr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig) {
      return {};
    }
    std::string raw(2 * ec_width_, '\0');
    auto* out = reinterpret_cast<unsigned char*>(&raw[0]);
    const int w = static_cast<int>(ec_width_);
    // Pads on the left with zeros, so a 31-byte r on a 256-bit curve becomes 0x00 plus its 31
    // bytes. A value too wide for the field makes the call return -1 and fails the comparison.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, w) != w ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + ec_width_, w) != w) {
      return {};
    }
    return raw;
  }

  bool raw_to_der(const std::string& raw, std::string& der) const {
    // Keeps both reads below in bounds: a 256-bit curve needs exactly 64 bytes.
    if (raw.size() != 2 * ec_width_) {
      return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    const int w = static_cast<int>(ec_width_);
    sig_ptr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(in, w, nullptr);
    BIGNUM* s = BN_bin2bn(in + ec_width_, w, nullptr);
    // On success ECDSA_SIG_set0 takes ownership of r and s, so they are freed by hand only on
    // failure. BN_free accepts null, which covers a partly failed allocation.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
      BN_free(r);
      BN_free(s);
      return false;
    }
    // The first call only measures the encoding; the second writes it and moves out forward,
    // leaving der itself untouched.
    const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (len <= 0) {
      return false;
    }
    der.resize(static_cast<std::size_t>(len));
    auto* out = reinterpret_cast<unsigned char*>(&der[0]);
    return i2d_ECDSA_SIG(sig.get(), &out) == len;
  }

  alg_desc alg_;
  floor_mode mode_;
  // Own copies of the key texts, kept so that pem_per_call can read them again on each call.
  std::string sign_pem_, verify_pem_;
  md_ptr md_;
  mac_ptr mac_;
  mac_ctx_ptr mac_tmpl_;
  pkey_ptr priv_, pub_;
  md_ctx_ptr sign_tmpl_, verify_tmpl_;
  md_ctx_ptr inner_, outer_; // hmac_pads
  // Stays 0 except for ECDSA, the only family that converts signatures.
  std::size_t ec_width_ = 0;
};

} // namespace

codec_ptr make_floor_codec(const alg_desc& alg, const key_texts& keys, floor_mode mode) {
  return std::make_unique<floor_codec>(alg, keys, mode);
}

std::string floor_encode_json(const alg_desc& alg, const key_texts& keys,
                              const nlohmann::json& payload) {
  // Builds a temporary codec, so the keys are read again on each call, and a key that can't be
  // read throws.
  return floor_codec(alg, keys, floor_mode::prepared).encode_json(payload);
}

nlohmann::json claims_json(const claims& c) {
  // Each inner pair starts with a string, which makes nlohmann::json build an object here and not
  // an array of arrays.
  return {{"iss", c.iss}, {"sub", c.sub}, {"aud", c.aud},
          {"jti", c.jti}, {"iat", c.iat}, {"exp", c.exp}};
}

bool json_control(std::string_view token) {
  const auto p1 = token.find('.');
  // Without a first dot, p1 + 1 wraps round to 0 and this search finds nothing either, so testing
  // both positions afterwards is enough.
  const auto p2 = token.find('.', p1 + 1);
  if (p1 == std::string_view::npos || p2 == std::string_view::npos) {
    return false;
  }
  std::string bytes;
  if (!b64url_decode(token.substr(0, p1), bytes)) {
    return false;
  }
  const bool header = nlohmann::json::parse(bytes, nullptr, false).is_object();
  if (!b64url_decode(token.substr(p1 + 1, p2 - p1 - 1), bytes)) {
    return false;
  }
  // The payload is parsed only if the header was an object. The signature segment is neither
  // decoded nor checked.
  return header && nlohmann::json::parse(bytes, nullptr, false).is_object();
}

} // namespace bench

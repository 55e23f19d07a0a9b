// jwt::jws_sign_stream and jwt::jws_verify_stream: tokens and verdicts equal
// to sign_jws / verify_jws with detached content over every streaming
// algorithm, both encodings and chunkings that split the 3-byte groups and
// the encoder's blocks anywhere; the refusals in verify_jws's order and
// codes; the kept first failure and the throwing forms.
#include <jwt/jws_stream.hpp>

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::AlgorithmErrc;
using jwt::DecodeErrc;
using jwt_test::b64url;

// bytes_of gives `n` bytes of every value (NUL, ".", 0x80 and above among
// them), the same on every run.
std::string bytes_of(std::size_t n) {
  // The string is made at full length first and then overwritten in place, so n of 0 gives an
  // empty string.
  std::string out(n, '\0');
  // The starting state is fixed, so that a failure repeats, and must not be zero: shifts and
  // exclusive-ors of zero give zero, and every byte would be NUL.
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    // One xorshift step on 32 bits; the unsigned type makes the bits shifted out vanish without
    // undefined behaviour.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xffu);
  }
  return out;
}

// A chunking: the sizes of successive update calls, repeated until the
// content is used up (0 is an empty chunk); no sizes: one update of all.
struct chunking {
  const char* name;
  // A list that is not empty needs at least one size above zero, or feed would never reach the end
  // of the content.
  std::vector<std::size_t> sizes;
};

// A function-local static is built once even when several threads arrive together, which
// OneKeyInManyThreads relies on; after that the table is only read.
const std::vector<chunking>& chunkings() {
  // The sizes leave different remainders against 3-byte groups: with 4 and 5 the cuts fall at 4, 9
  // and 13, so 1, 0 and 1 bytes are left over. 49153 is 3 * 16384 + 1, one byte into a group, and
  // the 3 that follows keeps that offset.
  static const std::vector<chunking> table = {
      {"whole", {}},
      {"1-byte", {1}},
      {"2-byte, empty between", {0, 2, 0, 0}},
      {"4 and 5", {4, 5}},
      {"across the encoder's block", {49153, 3, 0, 65536}},
  };
  return table;
}

// A template because the signing and the verifying stream are fed alike; update is all it needs of
// either.
template <typename Stream>
void feed(Stream& s, const std::string& content, const chunking& c) {
  // The whole content goes in with a single call, which is made even when the content is empty.
  if (c.sizes.empty()) {
    s.update(content);
    return;
  }
  // The index i moves on after an empty chunk while at stays, so zeros in the table do not stall
  // the loop. Three bytes with sizes 0, 2, 0, 0 arrive as chunks of 0, 2, 0, 0, 0 and 1.
  for (std::size_t at = 0, i = 0; at < content.size(); ++i) {
    // The last chunk is cut to what is left, so the view never reaches past the content.
    const std::size_t n = std::min(c.sizes[i % c.sizes.size()], content.size() - at);
    s.update(jwt::string_view(content.data() + at, n));
    at += n;
  }
  // Ends with an empty view, which must add nothing. For empty content with a list of sizes it is
  // the only update made.
  s.update(jwt::string_view());
}

// Leaves out the algorithms the streams refuse; the codes for those refusals are checked in
// VerificationRefusals and SigningRefusals.
bool streams(const jwt::algorithm_info& row) {
  return row.alg != jwt::algorithm::NONE && row.family != jwt::alg_family::eddsa;
}

// Every streaming algorithm, both encodings, contents from empty to beyond
// two encoder blocks, every chunking: the stream's token verifies with
// verify_jws, sign_jws's token verifies with the stream, deterministic
// algorithms give sign_jws's text, and one content byte changed fails.
TEST(JwsStream, EqualsTheOneShotForms) {
  // Lengths 0 to 3 cover every remainder of a 3-byte group, and the long ones end unevenly: 100
  // leaves 1 byte over and 102401 leaves 2.
  const std::vector<std::string> contents = {"",    "a",           "ab",
                                             "abc", bytes_of(100), bytes_of(100 * 1024 + 1)};
  const jwt::algorithm_range rows = jwt::signing_algorithms();
  for (const jwt::algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if (!streams(*row)) {
      continue;
    }
    const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row->alg);
    // HMAC and PKCS#1 v1.5 RSA give the same signature for the same input each time. ECDSA and PSS
    // signatures differ from call to call, so for those the tokens are only checked by verifying
    // them.
    const bool deterministic =
        row->family == jwt::alg_family::hmac || row->family == jwt::alg_family::rsa;
    for (const bool b64 : {true, false}) {
      for (const std::string& content : contents) {
        for (const chunking& c : chunkings()) {
          SCOPED_TRACE(std::string(row->name) + (b64 ? " b64" : " unencoded") + ", " +
                       std::to_string(content.size()) + " bytes, " + c.name);
          std::error_code ec;
          // The algorithm, key and headers are settled here, before any content is seen; the
          // content comes in through feed and the token out of finish.
          jwt::jws_sign_stream s(ec, params::algorithm(row->alg), params::secret(keys.sign),
                                 params::headers({{"kid", "k1"}}), params::b64(b64));
          ASSERT_FALSE(ec) << ec.message();
          feed(s, content, c);
          const std::string token = s.finish(ec);
          ASSERT_FALSE(ec) << ec.message();
          const std::string one_shot = jwt::sign_jws(
              content, ec, params::algorithm(row->alg), params::secret(keys.sign),
              params::headers({{"kid", "k1"}}), params::b64(b64), params::detached(true));
          ASSERT_FALSE(ec) << ec.message();
          // The header segment must be the same text for every algorithm, the randomised ones too,
          // as no signature enters into it.
          EXPECT_EQ(token.substr(0, token.find('.')), one_shot.substr(0, one_shot.find('.')));
          if (deterministic) {
            EXPECT_EQ(token, one_shot);
          }
          // First direction of the cross-check: the one-shot verifier gets the stream's token with
          // the content handed over separately, as the token carries none.
          const jwt::jws got =
              jwt::verify_jws(token, ec, params::algorithms({row->name}),
                              params::secret(keys.verify), params::detached_payload(content));
          EXPECT_FALSE(ec) << "verify_jws of the stream's token: " << ec.message();

          // Second direction: the stream is given the whole token at the start and the content
          // afterwards, so its signature can be judged only in finish.
          jwt::jws_verify_stream v(one_shot, ec, params::algorithms({row->name}),
                                   params::secret(keys.verify));
          ASSERT_FALSE(ec) << ec.message();
          feed(v, content, c);
          const jwt::jwt_header header = v.finish(ec);
          EXPECT_FALSE(ec) << "stream of sign_jws's token: " << ec.message();
          EXPECT_EQ(header.algo(), row->alg);
          // "b64" is present in the header only for unencoded content; with the default encoding
          // the member is left out.
          EXPECT_EQ(header.has_header("b64"), !b64);
          EXPECT_EQ(header.get_header_value<std::string>("kid"), "k1");

          // Empty content has no byte to flip, so it is replaced by a one-byte string and the
          // length differs as well.
          std::string altered = content.empty() ? std::string("x") : content;
          // Flips the lowest bit of the middle byte, so the content always differs from the signed
          // one: for "abc" the b, 0x62, becomes c, 0x63.
          altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 1);
          jwt::jws_verify_stream forged(token, ec, params::algorithms({row->name}),
                                        params::secret(keys.verify));
          ASSERT_FALSE(ec) << ec.message();
          feed(forged, altered, c);
          forged.finish(ec);
          // Compared as a condition because the codes differ by algorithm: HMAC gives
          // InvalidSignature and ECDSA gives VerificationErr, as the table in VerificationRefusals
          // shows.
          EXPECT_EQ(ec, jwt::condition::signature_invalid) << ec.message();
        }
      }
    }
  }
}

// The key sources of verify_jws: a parsed key, a key set chosen by "kid",
// a resolver; the key set without the token's "kid" refuses as verify_jws.
TEST(JwsStream, KeySources) {
  const jwt::key priv = jwt_test::private_key("ec256_private.pem");
  const jwt::key pub = jwt_test::public_key("ec256_public.pem");
  std::error_code ec;
  jwt::jws_sign_stream s(ec, params::algorithm("ES256"), params::key(priv),
                         params::headers({{"kid", "k1"}}));
  s.update("content");
  const std::string token = s.finish(ec);
  ASSERT_FALSE(ec) << ec.message();
  nlohmann::json jwk = pub.to_jwk();
  // The key set is searched by this name, which must equal the "kid" put in the token's header
  // above.
  jwk["kid"] = "k1";
  const jwt::key_set set = jwt::key_set::from_jwks(nlohmann::json{{"keys", {jwk}}}, ec);
  ASSERT_FALSE(ec) << ec.message();
  jwk["kid"] = "k2";
  // The same public key under another name, so that a failure can come only from the "kid" and not
  // from a signature that does not match.
  const jwt::key_set other = jwt::key_set::from_jwks(nlohmann::json{{"keys", {jwk}}}, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::string resolved_kid;
  // Captures by reference, so the name it sees is still readable here after the stream has called
  // it. The key it returns is used whatever the header says.
  const auto resolver = [&](const jwt::jwt_header& h) {
    resolved_kid = h.get_header_value<std::string>("kid");
    return pub;
  };
  struct row {
    const char* name;
    // Each row owns its stream, built with the table, so the loop only has to feed and finish it.
    jwt::jws_verify_stream stream;
    std::error_code expected;
  };
  const auto allowed = params::algorithms({"ES256"});
  // The constructors share one error code and overwrite each other's result in it. Nothing is
  // lost, because a stream keeps its own failure and finish reports it again.
  row table[] = {
      {"parsed key", jwt::jws_verify_stream(token, ec, allowed, params::key(pub)), {}},
      {"key set", jwt::jws_verify_stream(token, ec, allowed, params::keys(set)), {}},
      {"resolver", jwt::jws_verify_stream(token, ec, allowed, params::key_resolver(resolver)), {}},
      {"key set without the kid", jwt::jws_verify_stream(token, ec, allowed, params::keys(other)),
       jwt::KeyErrc::KidNotFound},
  };
  // Taken by non-const reference, as update and finish change the stream held in the row.
  for (row& r : table) {
    SCOPED_TRACE(r.name);
    r.stream.update("content");
    r.stream.finish(ec);
    EXPECT_EQ(ec, r.expected) << ec.message();
    std::error_code one_shot;
    // The one refusing row is the one built with `other`, so the one-shot call names that set
    // directly. A further refusing row with another key source would need its own call here.
    if (r.expected) {
      jwt::verify_jws(token, one_shot, allowed, params::keys(other),
                      params::detached_payload("content"));
      EXPECT_EQ(one_shot, r.expected);
    }
  }
  EXPECT_EQ(resolved_kid, "k1");
}

// The verifying stream's refusals in verify_jws's order, with its codes;
// the one-shot form gives the same code for the same token and content,
// but for EdDSA, which only the stream refuses. The constructor's code is
// kept: update does nothing and finish gives it again; the throwing form
// throws verify_jws's exception for it.
TEST(JwsStream, VerificationRefusals) {
  // The length is given explicitly, so exactly 32 bytes are taken rather than reading up to a NUL.
  const std::string secret(jwt_test::fixture_hmac_secret, 32);
  // Names the set of parameters a row is called with. The holders have different types and
  // numbers, so they cannot sit in the table as values; `call` turns the name into arguments.
  enum class with {
    hs256,
    typ_jwt,
    no_algorithms,
    max_size_10,
    none_allowed,
    eddsa,
    no_key,
    pem_secret,
    es256,
    rsa_for_es256,
    p384_for_es256
  };
  struct row {
    const char* name;
    std::string token;
    with how;
    std::error_code expected;
    // True where the refusal depends on the content: the constructor must then succeed and finish
    // report the failure. False means the constructor already gives the code.
    bool at_finish;
  };
  const auto detached = [&](const char* alg, const std::string& key, const char* content) {
    std::error_code ec;
    return jwt::sign_jws(content, ec, params::algorithm(alg), params::secret(key),
                         params::detached(true));
  };
  // An accepted token with an empty middle segment, head..sig, from which most malformed rows are
  // cut and pasted together.
  const std::string good = detached("HS256", secret, "x");
  const std::string head = good.substr(0, good.find('.'));
  const std::string sig = good.substr(good.rfind('.') + 1);
  const std::string es256 = detached("ES256", jwt_test::read_key("ec256_private.pem"), "x");
  // The closing brace is left off on purpose, so each row can append further members and close the
  // object itself.
  const std::string alg_header = R"({"alg":"HS256")";
  // Signs whatever header text it is given over the content "x", so the signature is right even
  // for "{" and only the header can be at fault.
  const auto hs256 = [&](const std::string& header) {
    const jwt::key k = jwt::key::secret(secret);
    return b64url(header) + ".." +
           b64url(k.sign(jwt::algorithm::HS256, b64url(header) + "." + b64url("x")).first);
  };
  // Up to the cut signature a refusal needs no content: 4 characters less leave 82 of the 86 that
  // encode a 64-byte ES256 signature. The two rows over "y" are well formed and fail only once "x"
  // has been fed, hence their last member is true.
  const std::vector<row> table = {
      {"accepted", good, with::hs256, {}, false},
      {"no algorithms", good, with::no_algorithms, DecodeErrc::EmptyAlgorithmList, false},
      {"too large", good, with::max_size_10, DecodeErrc::TokenTooLarge, false},
      {"one dot", head + "." + sig, with::hs256, DecodeErrc::SignatureFormatError, false},
      {"header padded", head + "=.." + sig, with::hs256, DecodeErrc::SegmentNotCanonical, false},
      {"header not JSON", hs256("{"), with::hs256, DecodeErrc::JsonParseFailed, false},
      {"typ other than asked", hs256(alg_header + R"(,"typ":"at+jwt"})"), with::typ_jwt,
       DecodeErrc::TypeMismatch, false},
      {"b64 outside crit", hs256(alg_header + R"(,"b64":false})"), with::hs256,
       DecodeErrc::CritHeaderInvalid, false},
      {"crit with another extension", hs256(alg_header + R"(,"crit":["ext"],"ext":1})"),
       with::hs256, DecodeErrc::CritHeaderUnsupported, false},
      {"third dot", good + ".", with::hs256, DecodeErrc::SignatureFormatError, false},
      {"empty signature", head + "..", with::hs256, DecodeErrc::SignatureFormatError, false},
      {"algorithm not allowed", es256, with::hs256, jwt::VerificationErrc::InvalidAlgorithm, false},
      {"none", b64url(R"({"alg":"none"})") + "..", with::none_allowed,
       AlgorithmErrc::NoneAlgorithmUsed, false},
      {"EdDSA", detached("EdDSA", jwt_test::read_key("ed25519_private.pem"), "x"), with::eddsa,
       AlgorithmErrc::StreamingUnsupported, false},
      {"a payload segment", head + "." + b64url("x") + "." + sig, with::hs256,
       DecodeErrc::DetachedPayloadConflict, false},
      {"no key", good, with::no_key, DecodeErrc::KeyNotPresent, false},
      {"PEM text as the secret", good, with::pem_secret, AlgorithmErrc::InvalidKeyErr, false},
      {"RSA key for ES256", es256, with::rsa_for_es256, AlgorithmErrc::VerificationErr, false},
      {"P-384 key for ES256", es256, with::p384_for_es256, AlgorithmErrc::InvalidKeyErr, false},
      {"ES256 signature cut short", es256.substr(0, es256.size() - 4), with::es256,
       AlgorithmErrc::VerificationErr, false},
      {"HMAC over other content", detached("HS256", secret, "y"), with::hs256,
       jwt::VerificationErrc::InvalidSignature, true},
      {"ECDSA over other content", detached("ES256", jwt_test::read_key("ec256_private.pem"), "y"),
       with::es256, AlgorithmErrc::VerificationErr, true},
  };
  // The holders of a row, given to `make` (the stream's or verify_jws's
  // error-code form, or a throwing form) after the token.
  const auto call = [&](const row& r, auto make) {
    // Read once for two uses: as the text of an HMAC secret, and as a key of the wrong type for
    // ES256.
    const std::string pem = jwt_test::read_key("rsa2048_public.pem");
    // The lambda's return type is deduced, so all the returns must agree on it. That is why every
    // `make` passed in below ends with return 0, though nobody reads the value.
    switch (r.how) {
    case with::hs256:
      return make(params::algorithms({"HS256"}), params::secret(secret));
    case with::typ_jwt:
      return make(params::algorithms({"HS256"}), params::secret(secret), params::typ({"JWT"}));
    case with::no_algorithms:
      // Leaves the algorithms parameter out rather than passing an empty list; the expected code
      // is EmptyAlgorithmList.
      return make(params::secret(secret));
    case with::max_size_10:
      return make(params::algorithms({"HS256"}), params::secret(secret), params::max_size(10));
    case with::none_allowed:
      return make(params::algorithms({"HS256", "none"}), params::secret(secret));
    case with::eddsa:
      return make(params::algorithms({"EdDSA"}),
                  params::secret(jwt_test::read_key("ed25519_public.pem")));
    case with::no_key:
      return make(params::algorithms({"HS256"}));
    case with::pem_secret:
      // Key text meant for publication is no secret, so HMAC keyed with it would prove nothing;
      // the refusal is expected before any signature is compared.
      return make(params::algorithms({"HS256"}), params::secret(pem));
    case with::es256:
      return make(params::algorithms({"ES256"}),
                  params::secret(jwt_test::read_key("ec256_public.pem")));
    case with::rsa_for_es256:
      return make(params::algorithms({"ES256"}), params::secret(pem));
    case with::p384_for_es256:
      return make(params::algorithms({"ES256"}),
                  params::key(jwt_test::public_key("ec384_public.pem")));
    }
    // Each enumerator returns above; this line gives the function a return on every path.
    return make(params::algorithms({"HS256"}));
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    std::error_code at_start;
    std::error_code at_end;
    call(r, [&](auto&&... holders) {
      // The holders are passed by name and not forwarded, since the same pack type serves the
      // stream and verify_jws alike.
      jwt::jws_verify_stream v(r.token, at_start, holders...);
      // Called even when the constructor refused the token: it must then do nothing and leave the
      // kept code alone.
      v.update("x");
      v.finish(at_end);
      // An update after finish must not count, so the second finish has to repeat the first
      // verdict, for accepted and refused tokens alike.
      v.update("x");
      std::error_code again;
      v.finish(again);
      EXPECT_EQ(again, at_end);
      return 0;
    });
    // For rows that fail only at the end the constructor must report success, not hint at the
    // later failure.
    EXPECT_EQ(at_start, r.at_finish ? std::error_code() : r.expected) << at_start.message();
    EXPECT_EQ(at_end, r.expected) << at_end.message();
    // The one-shot form can verify EdDSA, as it holds the whole content at once, so it has no
    // matching refusal to compare.
    if (r.how != with::eddsa) {
      std::error_code one_shot;
      call(r, [&](auto&&... holders) {
        // The content is added after the row's own holders, taking the place of the update calls.
        jwt::verify_jws(r.token, one_shot, holders..., params::detached_payload("x"));
        return 0;
      });
      EXPECT_EQ(one_shot, r.expected) << one_shot.message();
    }
    // Stays empty when nothing is thrown, which is what the accepted row expects.
    std::error_code thrown;
    call(r, [&](auto&&... holders) {
      try {
        jwt::jws_verify_stream v(r.token, holders...);
        v.update("x");
        // Reached only by tokens the constructor let through; the rows with at_finish set throw
        // from here.
        v.finish();
      } catch (const jwt::VerificationError& e) {
        thrown = e.code();
        // Together with the check in the other handler this ties the exception type to the code:
        // decode codes arrive as DecodeError, key, algorithm and signature codes as
        // VerificationError.
        EXPECT_NE(e.code().category(), jwt::get_decode_category());
      } catch (const jwt::DecodeError& e) {
        thrown = e.code();
        EXPECT_EQ(e.code().category(), jwt::get_decode_category());
      }
      return 0;
    });
    EXPECT_EQ(thrown, r.expected) << thrown.message();
  }
}

// The signing stream's refusals, with sign_jws's codes (EdDSA aside), kept
// for finish, and thrown as SigningError by the throwing forms.
TEST(JwsStream, SigningRefusals) {
  const std::string secret(jwt_test::fixture_hmac_secret, 32);
  struct row {
    const char* name;
    const char* alg;
    // Either the raw HMAC secret or the PEM text of a key; the empty string stands for no key at
    // all.
    std::string key_text;
    std::error_code expected;
  };
  // The rows cover names that cannot be streamed, a missing key, and keys of the wrong kind: a
  // public key asked to sign, another key type, and another curve for ES256.
  const std::vector<row> table = {
      {"unknown algorithm", "HS999", secret, AlgorithmErrc::UnsupportedAlgorithm},
      {"none", "none", secret, AlgorithmErrc::NoneAlgorithmUsed},
      {"EdDSA", "EdDSA", jwt_test::read_key("ed25519_private.pem"),
       AlgorithmErrc::StreamingUnsupported},
      {"no key", "HS256", "", AlgorithmErrc::KeyNotFoundErr},
      {"PEM text for HS256", "HS256", jwt_test::read_key("rsa2048_private.pem"),
       AlgorithmErrc::InvalidKeyErr},
      {"public key signs", "RS256", jwt_test::read_key("rsa2048_public.pem"),
       AlgorithmErrc::SigningErr},
      {"RSA key for ES256", "ES256", jwt_test::read_key("rsa2048_private.pem"),
       AlgorithmErrc::SigningErr},
      {"P-384 key for ES256", "ES256", jwt_test::read_key("ec384_private.pem"),
       AlgorithmErrc::InvalidKeyErr},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    jwt::jws_sign_stream s(ec, params::algorithm(r.alg), params::secret(r.key_text));
    EXPECT_EQ(ec, r.expected) << ec.message();
    s.update("content");
    // A refused stream gives an empty string and never part of a token, so a caller who overlooks
    // the code has nothing usable to send.
    EXPECT_EQ(s.finish(ec), "");
    EXPECT_EQ(ec, r.expected) << ec.message();
    // EdDSA is refused only because it is streamed; sign_jws would sign with this key, so the
    // comparison is skipped.
    if (r.expected != AlgorithmErrc::StreamingUnsupported) {
      jwt::sign_jws("content", ec, params::algorithm(r.alg), params::secret(r.key_text),
                    params::detached(true));
      EXPECT_EQ(ec, r.expected) << ec.message();
    }
    try {
      jwt::jws_sign_stream thrown(params::algorithm(r.alg), params::secret(r.key_text));
      // Reached only if the constructor returns, so the refusal must be thrown at construction,
      // before any content is given.
      ADD_FAILURE() << "no exception";
    } catch (const jwt::SigningError& e) {
      EXPECT_EQ(e.code(), r.expected);
    }
  }
  std::error_code ec;
  // The byte 0xff occurs in no UTF-8 text, so the header cannot be written as JSON. With an error
  // code given, this must end in SigningErr and not in an exception from the JSON library.
  jwt::jws_sign_stream s(ec, params::algorithm("HS256"), params::secret(secret),
                         params::headers({{"kid", "\xff"}}));
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
}

// finish is final: a second finish gives the first result, updates after
// it change nothing; a stream moved half way goes on where it stood; the
// throwing finish throws the code the error-code finish gives.
TEST(JwsStream, FinishIsFinalAndStreamsMove) {
  const jwt::key k = jwt::key::secret(std::string(jwt_test::fixture_hmac_secret, 32));
  std::error_code ec;
  // HMAC gives the same text every time, so the streams below can be compared with this one token
  // directly.
  const std::string expected = jwt::sign_jws("abcdefgh", ec, params::algorithm("HS256"),
                                             params::key(k), params::detached(true));
  jwt::jws_sign_stream first(params::algorithm("HS256"), params::key(k));
  // Four bytes are one 3-byte group and one byte over, so the split falls inside a group and the
  // move has to carry the unfinished state along.
  first.update("abcd");
  std::vector<jwt::jws_sign_stream> moved;
  // The stream is moved into the vector and `first` is not touched again; from here the one in the
  // vector goes on.
  moved.push_back(std::move(first));
  moved.back().update("efgh");
  EXPECT_EQ(moved.back().finish(), expected);
  // Must be ignored: the finish below has to return the same token, not one over "abcdefghmore".
  moved.back().update("more");
  EXPECT_EQ(moved.back().finish(ec), expected);
  EXPECT_FALSE(ec);

  jwt::jws_verify_stream v(expected, params::algorithms({"HS256"}), params::key(k));
  v.update("abcdefgh");
  EXPECT_EQ(v.finish().algo(), jwt::algorithm::HS256);
  v.update("more");
  // The error-code finish after a throwing one repeats the verdict already reached; the late
  // update does not turn it into a failure.
  v.finish(ec);
  EXPECT_FALSE(ec);

  jwt::jws_verify_stream forged(expected, params::algorithms({"HS256"}), params::key(k));
  // Differs from the signed content in the last character only.
  forged.update("abcdefgx");
  try {
    forged.finish();
    ADD_FAILURE() << "no exception";
  } catch (const jwt::VerificationError& e) {
    EXPECT_EQ(e.code(), jwt::VerificationErrc::InvalidSignature);
  }
  // Having thrown does not use the failure up: the stream still holds the code and gives it again.
  forged.finish(ec);
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidSignature);
}

// Streams of one parsed key in several threads at once: each copies the
// key's prepared contexts, so every verdict is the one a lone stream gives.
TEST(JwsStream, OneKeyInManyThreads) {
  const jwt::key rsa = jwt_test::private_key("rsa2048_private.pem");
  const jwt::key rsa_public = jwt_test::public_key("rsa2048_public.pem");
  const jwt::key mac = jwt::key::secret(std::string(jwt_test::fixture_hmac_secret, 32));
  const std::string content = bytes_of(10000);
  struct row {
    const char* alg;
    // Pointers, so that all threads work on the very same key objects; copies in the table would
    // hide trouble with shared contexts. The keys outlive the threads, which are joined in the
    // loop.
    const jwt::key* sign;
    const jwt::key* verify;
  };
  // One algorithm with a repeatable signature and one whose signature differs from call to call,
  // over a secret and an RSA key.
  const row table[] = {{"HS256", &mac, &mac}, {"PS256", &rsa, &rsa_public}};
  for (const row& r : table) {
    SCOPED_TRACE(r.alg);
    std::error_code ec;
    const std::string expected = jwt::sign_jws(content, ec, params::algorithm(r.alg),
                                               params::key(*r.sign), params::detached(true));
    ASSERT_FALSE(ec) << ec.message();
    // Sized before any thread starts and never resized, so references to the elements stay valid.
    // Each thread writes only its own index, which is why no lock is needed.
    std::vector<std::error_code> verdicts(8);
    std::vector<std::error_code> forged(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < verdicts.size(); ++t) {
      // The index is captured by value because the loop goes on changing it; the rest is shared by
      // reference and, apart from the thread's own two codes, only read.
      threads.emplace_back([&, t] {
        jwt::jws_sign_stream s(verdicts[t], params::algorithm(r.alg), params::key(*r.sign));
        // Eight threads over five chunkings use the indices 0 to 4 and then 0 to 2, so different
        // splits run side by side.
        feed(s, content, chunkings()[t % chunkings().size()]);
        const std::string token = s.finish(verdicts[t]);
        // Verifies the token this thread has just signed. A failed signing would leave an empty
        // string here, which cannot verify, so the last code still shows it.
        jwt::jws_verify_stream v(token, verdicts[t], params::algorithms({r.alg}),
                                 params::key(*r.verify));
        feed(v, content, chunkings()[t % chunkings().size()]);
        v.finish(verdicts[t]);
        jwt::jws_verify_stream f(expected, forged[t], params::algorithms({r.alg}),
                                 params::key(*r.verify));
        // Drops the first byte, so the content no longer matches the token made before the threads
        // started; this stream must refuse while others accept with the same key.
        feed(f, content.substr(1), chunkings()[t % chunkings().size()]);
        f.finish(forged[t]);
      });
    }
    // All threads must have ended before the vectors are read; the checks then run on the main
    // thread alone.
    for (std::thread& t : threads) {
      t.join();
    }
    for (std::size_t t = 0; t < verdicts.size(); ++t) {
      EXPECT_FALSE(verdicts[t]) << t << ": " << verdicts[t].message();
      EXPECT_EQ(forged[t], jwt::condition::signature_invalid) << t << ": " << forged[t].message();
    }
  }
}

} // namespace

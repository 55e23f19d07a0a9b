// The JOSE cookbook's encryption examples (RFC 7520 section 5, the nested
// token of section 6, RFC 8037's X25519 example) through jwt::decrypt and
// jwt::decrypt_json, and back through jwt::encrypt and jwt::encrypt_json
// with the example's generated values fixed (content key, IVs, ephemeral
// key, PBES2 salt and count).
//
// Every example opens in each form it is given in (compact where there is
// one, the general and the flattened JSON forms) to its plaintext, with the
// header, shared unprotected members, recipient header and AAD it carries.
// With the generated values fixed each encrypts to the published text byte
// for byte, except where a step is randomised whatever is fixed: RSA-OAEP's
// padding. There the protected header, IV, ciphertext and tag are the
// published ones (they do not depend on the encrypted key) and the encrypted
// key opens to the fixed content key. The JSON forms are compared as parsed
// values (their member order is the writer's), their "protected" member as
// text. RSA1_5 examples are refused with their own code.
//
// The files' generated values have two slips, mended here: the X25519
// example's "epk" in encrypting_key carries an "x" that is not the public
// half of its "d" (the protected header's "x" is), and its "cek" is 5.5's.
// The ephemeral key is read from the protected header's public members and
// the published "d"; the content key ECDH-ES agrees is never fixed.
//
// RFC 7518 appendix C's ECDH-ES agreement with "apu" and "apv" is checked
// here too, through encrypt, against the content key it publishes.
#include "jwe_cookbook_examples.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

using namespace jwe_cookbook;

// Each example's compact form opens to its plaintext with its protected
// header; RSA1_5 is refused with its own code, by both forms of decrypt.
TEST(JweCookbook, CompactFormsOpen) {
  std::size_t opened = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    const example ex = read_example(r.file);
    if (!ex.doc.at("output").contains("compact")) {
      continue;
    }
    const std::string token = ex.doc.at("output").at("compact").get<std::string>();
    std::error_code ec = JweErrc::EncryptionFailed; // must be cleared or replaced
    const jwt::jwe got = with_decrypt_params(
        ex, recipient_key(ex), [&](auto&&... p) { return jwt::decrypt(token, ec, p...); });
    EXPECT_EQ(ec, r.refused) << ec.message();
    if (r.refused) {
      EXPECT_THROW(with_decrypt_params(ex, recipient_key(ex),
                                       [&](auto&&... p) { return jwt::decrypt(token, p...); }),
                   jwt::DecryptionError);
      continue;
    }
    ++opened;
    EXPECT_EQ(got.plaintext(), ex.plaintext);
    EXPECT_EQ(got.header(), ex.protected_header);
    EXPECT_EQ(jwt::to_str(got.alg()), ex.alg);
    EXPECT_EQ(jwt::to_str(got.enc()), ex.enc);
    EXPECT_EQ(got.recipient(), 0u);
    EXPECT_TRUE(got.aad().empty());
    jwt_test::expect_error_queue_empty();
  }
  EXPECT_EQ(opened, 10u) << "an example lost its compact form";
}

// The general and flattened JSON forms open through jwt::decrypt_json, with
// the shared unprotected members and the AAD they carry.
TEST(JweCookbook, JsonFormsOpen) {
  for (const row& r : rows) {
    const example ex = read_example(r.file);
    for (const char* form : {"json", "json_flat"}) {
      SCOPED_TRACE(std::string(r.file) + " " + form);
      const std::string text = ex.doc.at("output").at(form).dump();
      std::error_code ec = JweErrc::EncryptionFailed;
      const jwt::jwe got = with_decrypt_params(
          ex, recipient_key(ex), [&](auto&&... p) { return jwt::decrypt_json(text, ec, p...); });
      EXPECT_EQ(ec, r.refused) << ec.message();
      if (r.refused) {
        continue;
      }
      EXPECT_EQ(got.plaintext(), ex.plaintext);
      EXPECT_EQ(got.header(), ex.protected_header.is_null() ? json::object() : ex.protected_header);
      EXPECT_EQ(got.shared_unprotected(), ex.unprotected);
      EXPECT_EQ(got.aad(), ex.aad);
      EXPECT_EQ(got.recipient(), 0u);
      EXPECT_EQ(jwt::to_str(got.alg()), ex.alg);
      EXPECT_EQ(jwt::to_str(got.enc()), ex.enc);
    }
  }
}

// 5.13: three recipients (RSA1_5, ECDH-ES+A256KW, A256GCMKW); each key
// opens its own recipient and names it, with that recipient's header; the
// RSA key alone meets only the RSA1_5 recipient, which is never opened.
TEST(JweCookbook, EachRecipientOpensWithItsKey) {
  const example ex = read_example("jwe/5_13.encrypting_to_multiple_recipients.json");
  const std::string text = ex.doc.at("output").at("json").dump();
  const json& published = ex.doc.at("output").at("json").at("recipients");
  const char* algs[] = {"RSA1_5", "ECDH-ES+A256KW", "A256GCMKW"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(algs[i]);
    std::error_code ec = JweErrc::EncryptionFailed;
    const jwt::jwe got = jwt::decrypt_json(text, ec, params::key(recipient_key(ex, i)),
                                           params::key_managements({algs[i]}));
    if (i == 0) {
      // The RSA1_5 recipient is passed over, and no other has a key.
      EXPECT_EQ(ec, JweErrc::NoRecipient) << ec.message();
      continue;
    }
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.plaintext(), ex.plaintext);
    EXPECT_EQ(got.recipient(), i);
    EXPECT_EQ(got.recipient_header(), published.at(i).at("header"));
    EXPECT_EQ(got.shared_unprotected(), ex.unprotected);
    EXPECT_EQ(jwt::to_str(got.alg()), algs[i]);
    EXPECT_EQ(got.enc(), jwt::content_encryption::A128CBC_HS256);
  }
}

// 5.9 compresses: without allow_zip it is refused before any key is used,
// and a cap below its plaintext's length refuses it while inflating.
TEST(JweCookbook, CompressedContentNeedsAllowZip) {
  const example ex = read_example("jwe/5_9.compressed_content.json");
  const std::string token = ex.doc.at("output").at("compact").get<std::string>();
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(recipient_key(ex)));
  EXPECT_EQ(ec, JweErrc::ZipNotAllowed);
  (void)jwt::decrypt(token, ec, params::key_managements({"A128KW"}));
  EXPECT_EQ(ec, JweErrc::ZipNotAllowed) << "the zip check comes before the key";
  (void)jwt::decrypt(token, ec, params::key(recipient_key(ex)),
                     params::allow_zip(ex.plaintext.size() - 1));
  EXPECT_EQ(ec, JweErrc::DecompressionFailed);
  const jwt::jwe got = jwt::decrypt(token, ec, params::key(recipient_key(ex)),
                                    params::allow_zip(ex.plaintext.size()));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.plaintext(), ex.plaintext);
}

// 5.3 is PBES2: refused unless the caller lists it, and its count of 8192
// is refused under a lower max_pbes2_count.
TEST(JweCookbook, Pbes2MustBeListed) {
  const example ex =
      read_example("jwe/5_3.key_wrap_using_pbes2-aes-keywrap_with-aes-cbc-hmac-sha2.json");
  const std::string token = ex.doc.at("output").at("compact").get<std::string>();
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(recipient_key(ex)));
  EXPECT_EQ(ec, JweErrc::KeyManagementNotAllowed);
  (void)jwt::decrypt(token, ec, params::key(recipient_key(ex)),
                     params::key_managements({"PBES2-HS512+A256KW"}),
                     params::max_pbes2_count(8191));
  EXPECT_EQ(ec, JweErrc::Pbes2CountOutOfRange);
  const jwt::jwe got = jwt::decrypt(token, ec, params::key(key::password(ex.password + "x")),
                                    params::key_managements({"PBES2-HS512+A256KW"}));
  EXPECT_EQ(ec, JweErrc::DecryptionFailed) << "another password";
  (void)got;
}

// With the generated values fixed each example encrypts to its compact form
// byte for byte; RSA-OAEP's randomised encrypted key aside, whose token must
// open.
TEST(JweCookbook, CompactFormsEncryptByteForByte) {
  std::size_t compared = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    const example ex = read_example(r.file);
    if (!ex.doc.at("output").contains("compact")) {
      continue;
    }
    const std::string published = ex.doc.at("output").at("compact").get<std::string>();
    std::error_code ec;
    if (r.refused) {
      EXPECT_EQ(jwt::encrypt(ex.plaintext, ec, params::key_management(ex.alg),
                             params::content_encryption(ex.enc), params::key(sender_key(ex))),
                "");
      EXPECT_EQ(ec, r.refused) << ec.message();
      continue;
    }
    const std::string made = encrypt_compact(ex, ec);
    ASSERT_FALSE(ec) << ec.message();
    ++compared;
    if (!randomised_key(ex)) {
      EXPECT_EQ(made, published);
      continue;
    }
    const std::vector<std::string> ours = segments(made);
    const std::vector<std::string> theirs = segments(published);
    ASSERT_EQ(ours.size(), 5u);
    ASSERT_EQ(theirs.size(), 5u);
    for (const std::size_t i : {0u, 2u, 3u, 4u}) {
      EXPECT_EQ(ours[i], theirs[i]) << "segment " << i;
    }
    EXPECT_NE(ours[1], theirs[1]) << "RSA-OAEP repeated its padding";
    // The published ciphertext and tag are those of the fixed content key,
    // so the token opens only if the fresh encrypted key holds that key.
    const jwt::jwe back = jwt::decrypt(made, ec, params::key(recipient_key(ex)));
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(back.plaintext(), ex.plaintext);
  }
  EXPECT_EQ(compared, 10u);
}

// 6: the plaintext is a compact PS256 JWS whose signature verifies under the
// signer's public key; the outer header says "cty": "JWT".
TEST(JweCookbook, NestedTokenCarriesTheSignedToken) {
  const json doc = load("6.nesting_signatures_and_encryption.json");
  const example ex = read_example("6.nesting_signatures_and_encryption.json");
  std::error_code ec;
  const jwt::jwe outer = jwt::decrypt(ex.doc.at("output").at("compact").get<std::string>(), ec,
                                      params::key(recipient_key(ex)));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(outer.header().value("cty", ""), "JWT");
  EXPECT_EQ(outer.plaintext(), doc.at("sign").at("output").at("compact"));
  const key signer = jwk_key(public_half(doc.at("sign").at("input").at("key")));
  const jwt::jws inner =
      jwt::verify_jws(outer.plaintext(), ec, params::algorithms({"PS256"}), params::key(signer));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(inner.payload, doc.at("sign").at("input").at("payload"));
}

// The JSON forms of the one-recipient examples encrypt to the published
// documents (as parsed values; "protected" as text), with "alg" and "kid"
// where each example has them; RSA-OAEP's encrypted key aside, whose
// document must open.
TEST(JweCookbook, JsonFormsEncryptMemberForMember) {
  std::size_t compared = 0;
  for (const row& r : rows) {
    const example ex = read_example(r.file);
    if (r.refused) {
      continue;
    }
    for (const bool general : {true, false}) {
      SCOPED_TRACE(std::string(r.file) + (general ? " general" : " flattened"));
      std::error_code ec;
      const std::string made = encrypt_json_form(
          ex, general ? jwt::jwe_json_form::general : jwt::jwe_json_form::flattened, ec);
      ASSERT_FALSE(ec) << ec.message();
      json ours = json::parse(made);
      json theirs = as_written(ex.doc.at("output").at(general ? "json" : "json_flat"), general);
      ++compared;
      if (randomised_key(ex)) {
        json& ours_key = general ? ours["recipients"][0]["encrypted_key"] : ours["encrypted_key"];
        json& their_key =
            general ? theirs["recipients"][0]["encrypted_key"] : theirs["encrypted_key"];
        EXPECT_NE(ours_key, their_key) << "RSA-OAEP repeated its padding";
        ours_key = their_key;
        const jwt::jwe back = jwt::decrypt_json(made, ec, params::key(recipient_key(ex)));
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(back.plaintext(), ex.plaintext);
      }
      EXPECT_EQ(ours, theirs);
    }
  }
  EXPECT_EQ(compared, 2u * 13u);
}

// 5.13 with its two reproducible recipients (ECDH-ES+A256KW, A256GCMKW):
// the shared members and both recipients as published; the RSA1_5
// recipient is refused.
TEST(JweCookbook, MultipleRecipientsEncryptMemberForMember) {
  const example ex = read_example("jwe/5_13.encrypting_to_multiple_recipients.json");
  const json& wrapping = ex.doc.at("encrypting_key");
  const json published = ex.doc.at("output").at("json");
  const json& their_recipients = published.at("recipients");
  json ephemeral = their_recipients.at(1).at("header").at("epk");
  ephemeral["d"] = wrapping.at(1).at("epk").at("d");
  auto kid_of = [&](std::size_t i) {
    return json{{"kid", their_recipients.at(i).at("header").at("kid")}};
  };
  const std::vector<jwt::jwe_recipient> to = {
      {sender_key(ex, 1), "ECDH-ES+A256KW", kid_of(1)},
      {sender_key(ex, 2), "A256GCMKW", kid_of(2)},
  };
  std::error_code ec;
  const std::string made = jwt::encrypt_json(
      ex.plaintext, to, ec, params::content_encryption("A128CBC-HS256"),
      params::unprotected(ex.unprotected), params::fixed_content_key(ex.cek),
      params::fixed_iv(ex.iv), params::fixed_ephemeral_key(jwk_key(ephemeral)),
      params::fixed_key_wrap_iv(b64url_decode(wrapping.at(2).at("iv").get<std::string>())));
  ASSERT_FALSE(ec) << ec.message();
  const json ours = json::parse(made);
  for (const char* member : {"protected", "unprotected", "iv", "ciphertext", "tag"}) {
    EXPECT_EQ(ours.at(member), published.at(member)) << member;
  }
  ASSERT_EQ(ours.at("recipients").size(), 2u);
  EXPECT_EQ(ours.at("recipients").at(0), their_recipients.at(1));
  EXPECT_EQ(ours.at("recipients").at(1), their_recipients.at(2));

  const std::vector<jwt::jwe_recipient> with_rsa1_5 = {{sender_key(ex, 0), "RSA1_5", kid_of(0)}};
  EXPECT_EQ(
      jwt::encrypt_json(ex.plaintext, with_rsa1_5, ec, params::content_encryption("A128CBC-HS256")),
      "");
  EXPECT_EQ(ec, JweErrc::Rsa1_5Refused);
}

// RFC 7518 appendix C: ECDH-ES with "apu" "Alice" and "apv" "Bob" agrees
// the content key VqqN6vgjbSBcIijNcacQGg. With Alice's ephemeral key fixed,
// the header carries "epk", "apu" and "apv" in that order and the content
// is that key's AES-128-GCM; Bob's key opens it, and another "apv" (a
// different derived key) does not.
TEST(JweCookbook, PartyInfoAgreesTheAppendixCKey) {
  const json alice = {{"kty", "EC"},
                      {"crv", "P-256"},
                      {"x", "gI0GAILBdu7T53akrFmMyGcsF3n5dO7MmwNBHKW5SV0"},
                      {"y", "SLW_xSffzlPWrHEVI30DHM_4egVwt3NQqeUD7nMFpps"},
                      {"d", "0_NxaRPUMQoAJt50Gz8YiTr8gRTwyEaCumd-MToTmIo"}};
  const json bob = {{"kty", "EC"},
                    {"crv", "P-256"},
                    {"x", "weNJy2HscCSM6AEDTDg04biOvhFhyyWvOHQfeF_PxMQ"},
                    {"y", "e8lnCO-AlStT-NJVX-crhB7QRYhiix03illJOVAOyck"},
                    {"d", "VEmDZpDXXK8p8N0Cndsxs924q6nS1RXFASRl6BfUqdw"}};
  const std::string iv(12, '\x42');
  const std::string plaintext = "agreed with Alice and Bob";
  std::error_code ec;
  const std::string token = jwt::encrypt(
      plaintext, ec, params::key_management("ECDH-ES"), params::content_encryption("A128GCM"),
      params::key(jwk_key(public_half(bob))), params::fixed_ephemeral_key(jwk_key(alice)),
      params::apu("Alice"), params::apv("Bob"), params::fixed_iv(iv));
  ASSERT_FALSE(ec) << ec.message();
  const std::vector<std::string> s = segments(token);
  ASSERT_EQ(s.size(), 5u);
  const std::string header = R"({"alg":"ECDH-ES","epk":{"kty":"EC","crv":"P-256","x":")" +
                             alice.at("x").get<std::string>() + R"(","y":")" +
                             alice.at("y").get<std::string>() +
                             R"("},"apu":"QWxpY2U","apv":"Qm9i","enc":"A128GCM"})";
  EXPECT_EQ(b64url_decode(s[0]), header);
  EXPECT_EQ(s[1], "");
  const auto sealed = jwt_test::aes_gcm_seal(
      EVP_aes_128_gcm(), b64url_decode("VqqN6vgjbSBcIijNcacQGg"), iv, s[0], plaintext);
  EXPECT_EQ(b64url_decode(s[3]), sealed.first);
  EXPECT_EQ(b64url_decode(s[4]), sealed.second);

  const jwt::jwe opened = jwt::decrypt(token, ec, params::key(jwk_key(bob)));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(opened.plaintext(), plaintext);
  json other = json::parse(header);
  other["apv"] = "Q2Fyb2w"; // "Carol"
  std::vector<std::string> changed = s;
  changed[0] = jwt_test::b64url(other.dump());
  (void)jwt::decrypt(changed[0] + "." + s[1] + "." + s[2] + "." + s[3] + "." + s[4], ec,
                     params::key(jwk_key(bob)));
  EXPECT_EQ(ec, JweErrc::DecryptionFailed);
}

// 6 through jwt::decode: the decryption key opens the outer token and the
// inner PS256 JWT is verified with the signer's key and the usual checks,
// its "exp" (1300819380) among them.
TEST(JweCookbook, NestedTokenDecodes) {
  const json doc = load("6.nesting_signatures_and_encryption.json");
  const example ex = read_example("6.nesting_signatures_and_encryption.json");
  const std::string token = ex.doc.at("output").at("compact").get<std::string>();
  const key signer = jwk_key(public_half(doc.at("sign").at("input").at("key")));
  const auto at = [](std::int64_t second) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(second));
  };
  std::error_code ec;
  const jwt::jwt_object obj =
      jwt::decode(token, params::algorithms({"PS256"}), ec, params::key(signer),
                  params::decryption_key(recipient_key(ex)), params::now(at(1300819000)),
                  params::issuer("hobbiton.example"));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(obj.payload().get_claim_value<std::string>("iss"), "hobbiton.example");
  EXPECT_TRUE(obj.payload().get_claim_value<bool>("http://example.com/is_root"));

  (void)jwt::decode(token, params::algorithms({"PS256"}), ec, params::key(signer),
                    params::decryption_key(recipient_key(ex)), params::now(at(1300819381)));
  EXPECT_EQ(ec, jwt::VerificationErrc::TokenExpired);
  (void)jwt::decode(token, params::algorithms({"PS256"}), ec, params::key(signer),
                    params::decryption_key(jwk_key(load("jwe/5_1.key_encryption_using_rsa_v15_"
                                                        "and_aes-hmac-sha2.json")
                                                       .at("input")
                                                       .at("key"))),
                    params::now(at(1300819000)));
  EXPECT_EQ(ec, JweErrc::DecryptionFailed) << "another RSA key";
}

// Hostile rows: alg none, algorithm confusion, and signatures of every family
// that are not what their algorithm makes.
#include "hostile_rows.hpp"

namespace hostile {

// Appends rows to the caller's vector and decodes nothing itself: a row pairs a token with an
// allowed list, a key choice and the exact error code expected. Blocks build the signing input
// once, the first two segments joined by a dot, and attach signatures to it. From the ECDSA block
// on, a genuine signature gets its own passing row, and most hostile rows are small changes to it,
// so a failure can be put down to that change and not to a broken fixture. HMAC mismatches expect
// InvalidSignature, while public-key ones expect VerificationErr.
void add_signature_rows(std::vector<row>& rows) {
  using jwt::AlgorithmErrc;
  using jwt::DecodeErrc;
  using jwt::VerificationErrc;
  // A default-constructed error_code has value zero, so a row carrying it must decode without
  // error.
  [[maybe_unused]] const std::error_code ok;
  [[maybe_unused]] const std::vector<std::string> hs = {"HS256"};
  auto add = [&](row r) { rows.push_back(std::move(r)); };

  // --- alg none in any letter case, with and without a signature. A none token
  // is never a pass: NoneAlgorithmUsed when the list admits none, otherwise
  // InvalidAlgorithm, whatever key is given and whether the claims are checked.
  for (const char* none : {"none", "None", "nOnE", "NONE", ""}) {
    const std::string h = head(std::string(R"({"alg":")") + none + R"("})", claims);
    const std::string n = std::string("alg \"") + none + "\" ";
    add({n + "unsigned, allowed none",
         h + ".",
         {"none"},
         key_use::none,
         AlgorithmErrc::NoneAlgorithmUsed});
    // The MAC is genuine for this input and secret, so a decoder that tried HS256 in spite of the
    // header would find it matching.
    add({n + "with a signature, allowed none",
         h + "." + b64url(hs256_mac(h)),
         {"none"},
         key_use::secret,
         AlgorithmErrc::NoneAlgorithmUsed});
    add({n + "unsigned, allowed HS256", h + ".", hs, key_use::secret,
         VerificationErrc::InvalidAlgorithm});
    add({n + "with a signature, allowed HS256", h + "." + b64url(hs256_mac(h)), hs, key_use::secret,
         VerificationErrc::InvalidAlgorithm});
    // The trailing false turns the claims check off; rows that leave it out take the default. The
    // algorithm must be refused in both modes.
    add({n + "with a signature, allowed RS256 and HS256, unverified claims",
         h + "." + b64url(hs256_mac(h)),
         {"RS256", "HS256"},
         key_use::secret,
         VerificationErrc::InvalidAlgorithm,
         false});
  }
  // Here typ is a JSON number, yet the expected code is still the one for none: the typ value must
  // not change the verdict.
  add({"none with a typ header that is not JWT",
       head(R"({"alg":"none","typ":1})", claims) + ".",
       {"none"},
       key_use::none,
       AlgorithmErrc::NoneAlgorithmUsed});

  // --- Algorithm confusion: an HS256 token whose MAC key is the verifier's own
  // public key text. The library never takes PEM text as an HMAC secret.
  for (const auto& pem : {std::make_pair("RS256", key_use::rsa_public),
                          std::make_pair("ES256", key_use::ec_public)}) {
    const std::string h = head(typ_hs256, claims);
    const std::string forged = h + "." + b64url(hs256_mac(h, key_text(pem.second)));
    const std::string n = std::string("HS256 MACed with the ") + pem.first + " public key PEM, ";
    // The header says HS256, which this list lacks, so the refusal comes from the list whatever
    // the MAC is worth.
    add({n + "allowed only " + pem.first,
         forged,
         {pem.first},
         pem.second,
         VerificationErrc::InvalidAlgorithm});
    // With HS256 admitted the list no longer stops the token and the MAC does match the PEM bytes.
    // Only the refusal of such text as an HMAC secret is left, hence InvalidKeyErr.
    add({n + "allowed " + pem.first + " and HS256",
         forged,
         {pem.first, "HS256"},
         pem.second,
         AlgorithmErrc::InvalidKeyErr});
    add({n + "allowed " + pem.first + " and HS256, unverified claims",
         forged,
         {pem.first, "HS256"},
         pem.second,
         AlgorithmErrc::InvalidKeyErr,
         false});
  }

  // --- ECDSA signatures that are not the r || s form of a valid signature.
  {
    const std::string h = head(typ_es256, claims);
    const std::string good = es256_sig(h);
    const std::string n = p256_order();
    const std::vector<std::string> es = {"ES256"};
    add({"ES256 valid", h + "." + b64url(good), es, key_use::ec_public, ok});
    // Valid r and s lie in 1 to n-1. A verifier without that range check can end up comparing 0
    // with 0 and accept any message.
    add({"ES256 r = s = 0", h + "." + b64url(std::string(64, '\0')), es, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
    // n is 0 modulo n, so these values get past a check that looks for literal zero only.
    add({"ES256 r = s = n", h + "." + b64url(n + n), es, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
    // The first 32 bytes are r and the last 32 are s, so only r is out of range here.
    add({"ES256 r = 0, s valid", h + "." + b64url(std::string(32, '\0') + good.substr(32)), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
    // Same r and s in the encoding OpenSSL itself works with; passing the segment straight through
    // to it would wrongly accept this row.
    add({"ES256 DER-form signature", h + "." + b64url(ecdsa_der(good)), es, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
    add({"ES256 signature cut by one byte", h + "." + b64url(good.substr(0, 63)), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
    add({"ES256 signature extended by one byte", h + "." + b64url(good + '\0'), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
    // 64 bytes need 86 base64url characters, which carry 516 bits for 512. The four spare bits
    // allow several spellings of one signature, and only one may pass.
    add({"ES256 signature segment in a non-canonical form", h + "." + non_canonical(b64url(good)),
         es, key_use::ec_public, AlgorithmErrc::VerificationErr});
    // Read as one big number the value is unchanged, so the exact length of 64 has to be enforced.
    add({"ES256 signature with a leading zero byte", h + "." + b64url('\0' + good), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
  }

  // --- EdDSA: the analogues of the psychic signature (all zero, S not
  // reduced: S + L verifies in a lenient verifier), exact lengths, and the
  // names bound to one curve.
  {
    const std::string h = head(R"({"alg":"EdDSA","typ":"JWT"})", claims);
    const auto signed_ = jwt::PEMSign<jwt::algo::EdDSA>::sign(read_key("ed25519_private.pem"), h);
    const std::string good = signed_.first;
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // Bytes 0 to 31 are R and stay as they are; S fills bytes 32 to 63, lowest byte first, so the
    // carry runs upwards from i = 0.
    std::string s_plus_l = good;
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed.
      // Example: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. S is below L, so the sum stays
      // under 2^254 and nothing is carried out of the last byte.
      const unsigned sum = static_cast<unsigned char>(s_plus_l[32 + i]) + order[i] + carry;
      s_plus_l[32 + i] = static_cast<char>(sum & 0xff);
      carry = sum >> 8;
    }
    const std::vector<std::string> ed = {"EdDSA"};
    add({"EdDSA valid", h + "." + b64url(good), ed, key_use::ed25519_public, ok});
    add({"EdDSA all-zero signature", h + "." + b64url(std::string(64, '\0')), ed,
         key_use::ed25519_public, AlgorithmErrc::VerificationErr});
    // The base point has order L, so adding L leaves the verification equation true; only the
    // check that S is below L refuses it.
    add({"EdDSA S + L instead of S", h + "." + b64url(s_plus_l), ed, key_use::ed25519_public,
         AlgorithmErrc::VerificationErr});
    add({"EdDSA signature cut by one byte", h + "." + b64url(good.substr(0, 63)), ed,
         key_use::ed25519_public, AlgorithmErrc::VerificationErr});
    add({"EdDSA signature extended by one byte", h + "." + b64url(good + '\0'), ed,
         key_use::ed25519_public, AlgorithmErrc::VerificationErr});
    // Signature and key both fit, so the refusal rests on the name alone: listing Ed25519 does not
    // admit EdDSA.
    add({"EdDSA token, only Ed25519 allowed",
         h + "." + b64url(good),
         {"Ed25519"},
         key_use::ed25519_public,
         VerificationErrc::InvalidAlgorithm});
    const std::string h448 = head(R"({"alg":"Ed448","typ":"JWT"})", claims);
    // 114 bytes is the true Ed448 signature length, so filler is enough: the key's curve must be
    // what fails, not the length.
    add({"Ed448 token checked with an Ed25519 key",
         h448 + "." + b64url(std::string(114, 'x')),
         {"Ed448"},
         key_use::ed25519_public,
         AlgorithmErrc::InvalidKeyErr});
    // A key of another type gives VerificationErr, whereas a key of the right type on the wrong
    // curve gives InvalidKeyErr, as in the Ed448 row above.
    add({"EdDSA token checked with an RSA key", h + "." + b64url(good), ed, key_use::rsa_public,
         AlgorithmErrc::VerificationErr});
  }

  // --- RSASSA-PSS: exact length, and no PKCS#1 v1.5 signature in its place.
  {
    const std::string h = head(R"({"alg":"PS256","typ":"JWT"})", claims);
    const auto signed_ = jwt::PEMSign<jwt::algo::PS256>::sign(rsa_private(), h);
    const std::string good = signed_.first;
    const std::vector<std::string> ps = {"PS256"};
    add({"PS256 valid", h + "." + b64url(good), ps, key_use::rsa_public, ok});
    // This drops the first byte, where the other blocks drop the last.
    add({"PS256 signature cut by one byte", h + "." + b64url(good.substr(1)), ps,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"PS256 signature with a leading zero byte", h + "." + b64url('\0' + good), ps,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    // The RS256 signature covers this same PS256 input and belongs to the same RSA key, so the
    // padding scheme is the only thing wrong.
    add({"PS256 header over an RS256 signature", h + "." + b64url(rs256_sig(h)), ps,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"PS256 token checked with an EC key", h + "." + b64url(good), ps, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
  }

  // --- ES256K: the psychic signature, and the curves kept apart.
  {
    const std::string h = head(R"({"alg":"ES256K","typ":"JWT"})", claims);
    const auto signed_ =
        jwt::PEMSign<jwt::algo::ES256K>::sign(read_key("secp256k1_private.pem"), h);
    const std::vector<std::string> k1 = {"ES256K"};
    add({"ES256K valid", h + "." + b64url(signed_.first), k1, key_use::secp256k1_public, ok});
    add({"ES256K r = s = 0", h + "." + b64url(std::string(64, '\0')), k1, key_use::secp256k1_public,
         AlgorithmErrc::VerificationErr});
    // ES256 and ES256K both use SHA-256 and 64-byte signatures, so neither length nor digest tells
    // them apart; the key's curve has to. The row after this one tests the opposite direction.
    add({"ES256K token checked with a P-256 key", h + "." + b64url(signed_.first), k1,
         key_use::ec_public, AlgorithmErrc::InvalidKeyErr});
    const std::string h256 = head(typ_es256, claims);
    add({"ES256 token checked with a secp256k1 key",
         h256 + "." + b64url(es256_sig(h256)),
         {"ES256"},
         key_use::secp256k1_public,
         AlgorithmErrc::InvalidKeyErr});
  }

  // --- HMAC and RSA signatures cut or extended by one byte, or one character.
  {
    const std::string h = head(typ_hs256, claims);
    const std::string mac = hs256_mac(h);
    add({"HS256 valid", h + "." + b64url(mac), hs, key_use::secret, ok});
    add({"HS256 MAC cut by one byte", h + "." + b64url(mac.substr(0, 31)), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"HS256 MAC extended by one byte", h + "." + b64url(mac + '\0'), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    const std::string seg = b64url(mac);
    // 32 bytes encode to 43 characters. Cutting to 42 still leaves well-formed base64url, for 31
    // bytes, so the refusal cannot depend on a decoding error.
    add({"HS256 segment cut by one character", h + "." + seg.substr(0, seg.size() - 1), hs,
         key_use::secret, VerificationErrc::InvalidSignature});
    // 44 characters decode cleanly to 33 bytes, the first 32 of them the right MAC; comparing only
    // a prefix would accept it.
    add({"HS256 segment extended by one character", h + "." + seg + "A", hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"HS256 segment in a non-canonical form", h + "." + non_canonical(seg), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    // One "=" is exactly the padding ordinary base64 would add to 43 characters, but JWS segments
    // are unpadded.
    add({"HS256 segment with padding", h + "." + seg + "=", hs, key_use::secret,
         VerificationErrc::InvalidSignature});

    const std::string rh = head(typ_rs256, claims);
    const std::string sig = rs256_sig(rh);
    const std::vector<std::string> rs = {"RS256"};
    add({"RS256 valid", rh + "." + b64url(sig), rs, key_use::rsa_public, ok});
    // The length is taken from the signature because an RSA signature is as long as the key's
    // modulus, not a fixed size.
    add({"RS256 signature cut by one byte", rh + "." + b64url(sig.substr(0, sig.size() - 1)), rs,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"RS256 signature extended by one byte", rh + "." + b64url(sig + '\0'), rs,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"RS256 signature segment in a non-canonical form", rh + "." + non_canonical(b64url(sig)),
         rs, key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"RS256 token decoded with the EC key", rh + "." + b64url(sig), rs, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
  }
}

} // namespace hostile

// Hostile encrypted-token rows: the key management's header inputs (PBES2's
// "p2c" and "p2s", ECDH-ES's "epk") and compression ("zip").
#include "jwe_rows.hpp"

#include <nlohmann/json.hpp>

namespace hostile_jwe {

namespace {

using nlohmann::json;

json header_of(const std::string& token) {
  return json::parse(b64url_decode(segments(token).at(0)));
}

// `token` with header member `name` set to `value` (null: removed).
std::string with_member(const std::string& token, const char* name, const json& value) {
  json h = header_of(token);
  // JSON null is the marker for removal, so this helper cannot write a member whose value is a
  // literal null. Erasing an absent name changes nothing.
  if (value.is_null()) {
    h.erase(name);
  } else {
    h[name] = value;
  }
  // dump() writes the members in sorted order, so the header's text can change beyond the one
  // member. The other four segments stay as they were.
  return with_header(token, h.dump());
}

// `token` with the "epk" member `name` set to `value` (null: removed).
std::string with_epk_member(const std::string& token, const char* name, const json& value) {
  json h = header_of(token);
  if (value.is_null()) {
    h.at("epk").erase(name);
  } else {
    // at() throws when the header has no "epk", while [] adds a member that is absent, which is
    // how the "d" row gets its extra one.
    h.at("epk")[name] = value;
  }
  return with_header(token, h.dump());
}

std::string deflated(const std::string& bytes) {
  std::string out;
  EXPECT_TRUE(jwt::params::zip().deflate(bytes, out));
  return out;
}

// Toggles the lowest bit and keeps the length, so a last byte of 0x07 becomes 0x06. `bytes` must
// not be empty, since back() needs a character.
std::string flip_last(std::string bytes) {
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  return bytes;
}

} // namespace

void add_key_management_rows(std::vector<row>& rows) {
  using jwt::JweErrc;
  const std::error_code ok;
  // A braced list fills the row in field order: name, token, key, expected, shape, algs,
  // allow_zip. A row that stops early takes the defaults, so no allowed list and no allow_zip are
  // given.
  auto add = [&](row r) { rows.push_back(std::move(r)); };

  // --- PBES2: the count and salt are checked before any derivation, so
  // before the key: the rows without a key get the same codes.
  {
    const char* alg = "PBES2-HS256+A128KW";
    const std::vector<std::string> pbes2 = {alg};
    const std::string good = encrypted(key_use::password, alg, "A128GCM");
    add({"PBES2 at the default count opens", good, key_use::password, ok, form::compact, pbes2});
    add({"PBES2 not listed", good, key_use::password, JweErrc::KeyManagementNotAllowed});
    // The values are typed because dump() keeps the type: 1e4 is written as 10000.0, not as an
    // integer. 2^31 is one past the largest signed 32-bit number and 2^64 - 1 is the largest
    // unsigned 64-bit one; cut down to 32 signed bits they would read as -2147483648 and -1.
    const std::pair<const char*, json> counts[] = {
        {"p2c 2^31", json(2147483648u)},
        {"p2c 10,001", json(10001)},
        {"p2c 2^64 - 1", json(18446744073709551615u)},
        {"p2c 0", json(0)},
        {"p2c -1", json(-1)},
        {"p2c 1000.5", json(1000.5)},
        {"p2c 1e4 as a float", json(1e4)},
        {"p2c a string", json("1000")},
        {"p2c true", json(true)},
        {"p2c an object", json::object()},
    };
    for (const auto& count : counts) {
      const std::string token = with_member(good, "p2c", count.second);
      add({count.first, token, key_use::password, JweErrc::Pbes2CountOutOfRange, form::compact,
           pbes2});
      add({std::string(count.first) + ", no key", token, key_use::none,
           JweErrc::Pbes2CountOutOfRange, form::compact, pbes2});
    }
    add({"p2c missing", with_member(good, "p2c", json()), key_use::password,
         JweErrc::Pbes2CountOutOfRange, form::compact, pbes2});
    // The length that counts is that of the decoded bytes: 7 bytes are 10 Base64URL characters,
    // and still too short.
    add({"p2s of 7 bytes", with_member(good, "p2s", b64url(std::string(7, 's'))), key_use::none,
         JweErrc::Pbes2SaltTooShort, form::compact, pbes2});
    add({"p2s empty", with_member(good, "p2s", ""), key_use::password, JweErrc::Pbes2SaltTooShort,
         form::compact, pbes2});
    add({"p2s missing", with_member(good, "p2s", json()), key_use::password, JweErrc::Malformed,
         form::compact, pbes2});
    // Ten bytes encode to 14 characters, and 14 mod 4 is 2, so the last character has unused bits
    // to set. Ten bytes are also long enough for a salt, which leaves the spelling as the reason
    // to refuse.
    add({"p2s not canonical", with_member(good, "p2s", non_canonical(b64url("0123456789"))),
         key_use::password, JweErrc::Malformed, form::compact, pbes2});
    add({"p2s a number", with_member(good, "p2s", 12345678), key_use::password, JweErrc::Malformed,
         form::compact, pbes2});
    // Eight bytes pass the length check, so the derivation runs, but with another salt than the
    // token was made with, and the key it yields does not unwrap the encrypted key.
    add({"p2s of 8 bytes changes the key", with_member(good, "p2s", b64url(std::string(8, 's'))),
         key_use::password, JweErrc::DecryptionFailed, form::compact, pbes2});
    // 100 << 10 is 102,400 bytes, or 136,534 characters once encoded. That takes the header past
    // its 64 KiB limit, hence Malformed and not a salt code.
    add({"p2s of 100 KiB", with_member(good, "p2s", b64url(std::string(100 << 10, 's'))),
         key_use::password, JweErrc::Malformed, form::compact, pbes2});
  }

  // --- ECDH-ES "epk": every bad one is DecryptionFailed, like a bad tag.
  {
    const std::string p256 = encrypted(key_use::ec256, "ECDH-ES", "A128GCM");
    const std::string p256_kw = encrypted(key_use::ec256, "ECDH-ES+A128KW", "A128GCM");
    const json epk = header_of(p256).at("epk");
    const std::string x = b64url_decode(epk.at("x").get<std::string>());
    const std::string y = b64url_decode(epk.at("y").get<std::string>());
    const key_use k = key_use::ec256;
    const JweErrc bad = JweErrc::DecryptionFailed;
    add({"ECDH-ES P-256 opens", p256, k, ok});
    add({"ECDH-ES+A128KW P-256 opens", p256_kw, k, ok});
    std::error_code ec;
    const jwt::key p384 = jwt::key::public_pem(jwt_test::read_key("ec384_public.pem"), ec);
    EXPECT_FALSE(ec);
    const std::string p384_token =
        jwt::encrypt("x", ec, jwt::params::key_management("ECDH-ES"),
                     jwt::params::content_encryption("A128GCM"), jwt::params::key(p384));
    EXPECT_FALSE(ec) << ec.message();
    // This "epk" is consistent in itself, with curve and coordinates from one real P-384 token;
    // what is wrong is that the recipient's key is on another curve.
    add({"epk on P-384 for a P-256 key", with_member(p256, "epk", header_of(p384_token).at("epk")),
         k, bad});
    add({"epk off the curve", with_epk_member(p256, "y", b64url(flip_last(y))), k, bad});
    add({"epk off the curve, with key wrap", with_epk_member(p256_kw, "y", b64url(flip_last(y))), k,
         bad});
    // P-256's equation has a non-zero constant term, so x = 0 with y = 0 does not satisfy it. The
    // inner call sets x, the outer one y.
    add({"epk at (0, 0)",
         with_epk_member(with_epk_member(p256, "x", b64url(std::string(32, '\0'))), "y",
                         b64url(std::string(32, '\0'))),
         k, bad});
    add({"epk x of 31 bytes", with_epk_member(p256, "x", b64url(x.substr(1))), k, bad});
    // A leading zero byte leaves the coordinate's value as it was, so only the length of 33
    // instead of 32 is wrong.
    add({"epk x of 33 bytes", with_epk_member(p256, "x", b64url(std::string(1, '\0') + x)), k,
         bad});
    add({"epk x not canonical", with_epk_member(p256, "x", non_canonical(epk.at("x"))), k, bad});
    add({"epk x a number", with_epk_member(p256, "x", 1), k, bad});
    add({"epk y missing", with_epk_member(p256, "y", json()), k, bad});
    add({"epk crv P-384 with P-256 coordinates", with_epk_member(p256, "crv", "P-384"), k, bad});
    add({"epk kty OKP", with_epk_member(p256, "kty", "OKP"), k, bad});
    add({"epk kty RSA", with_epk_member(p256, "kty", "RSA"), k, bad});
    add({"epk with a private d", with_epk_member(p256, "d", b64url(std::string(32, '\x07'))), k,
         bad});
    add({"epk a string", with_member(p256, "epk", "epk"), k, bad});
    add({"epk an array", with_member(p256, "epk", json::array({epk})), k, bad});
    add({"epk missing", with_member(p256, "epk", json()), k, bad});

    const std::string x25519 = encrypted(key_use::x25519, "ECDH-ES", "A128GCM");
    const key_use xk = key_use::x25519;
    add({"ECDH-ES X25519 opens", x25519, xk, ok});
    add({"X25519 epk all zero", with_epk_member(x25519, "x", b64url(std::string(32, '\0'))), xk,
         bad});
    // X25519 reads the bytes little-endian, so this is u = 1, a point of small order: the shared
    // secret comes out as zeros whatever the private key is.
    add({"X25519 epk of order 1",
         with_epk_member(x25519, "x", b64url(std::string(1, '\x01') + std::string(31, '\0'))), xk,
         bad});
    add({"X25519 epk of 31 bytes", with_epk_member(x25519, "x", b64url(std::string(31, 'x'))), xk,
         bad});
    add({"X25519 epk with a y", with_epk_member(x25519, "y", epk.at("y")), xk, bad});
    // 56 bytes is the right length for X448, so "crv" and "x" agree with each other and only the
    // recipient's key does not match.
    add({"X448 epk for an X25519 key",
         with_epk_member(with_epk_member(x25519, "crv", "X448"), "x",
                         b64url(std::string(56, '\x09'))),
         xk, bad});
    add({"P-256 epk for an X25519 key", with_member(x25519, "epk", epk), xk, bad});
    // ECDH-ES uses the agreed secret as the content key, so this segment is empty in a good token.
    // The tag covers the header and the ciphertext but not this segment, so the refusal has to
    // come from looking at the segment itself.
    add({"an encrypted key beside ECDH-ES", with_segment(p256, 1, b64url(std::string(16, 'k'))), k,
         bad});
  }

  // --- Compression: "zip" only with allow_zip, only "DEF", inflated within
  // the cap.
  {
    // seal() puts a tag that holds on each of these tokens, so the failures below come from the
    // "zip" handling and not from the decryption.
    const std::string dir_zip = R"({"alg":"dir","enc":"A256GCM","zip":"DEF"})";
    const std::string text = "compressed text, compressed text, compressed text";
    const std::string packed = deflated(text);
    const key_use k = key_use::dir256;
    add({"zip DEF opens with allow_zip", seal(dir_zip, packed), k, ok, form::compact, {}, 1024});
    add({"zip without allow_zip", seal(dir_zip, packed), k, JweErrc::ZipNotAllowed});
    add({"zip without allow_zip, no key", seal(dir_zip, packed), key_use::none,
         JweErrc::ZipNotAllowed});
    add({"zip GZIP",
         seal(R"({"alg":"dir","enc":"A256GCM","zip":"GZIP"})", packed),
         k,
         JweErrc::UnsupportedZip,
         form::compact,
         {},
         1024});
    add({"zip def",
         seal(R"({"alg":"dir","enc":"A256GCM","zip":"def"})", packed),
         k,
         JweErrc::UnsupportedZip,
         form::compact,
         {},
         1024});
    add({"zip a number",
         seal(R"({"alg":"dir","enc":"A256GCM","zip":1})", packed),
         k,
         JweErrc::UnsupportedZip,
         form::compact,
         {},
         1024});
    // The output would be 16 times the cap. DEFLATE shrinks zeros by up to about 1000 to 1, so the
    // token itself stays small, and its length gives no warning of what it inflates to.
    add({"zip bomb: 16 MiB of zeros under a 1 MiB cap",
         seal(dir_zip, deflated(std::string(16 << 20, '\0'))),
         k,
         JweErrc::DecompressionFailed,
         form::compact,
         {},
         1 << 20});
    // The text is 49 bytes, so the cap is 48 here and 49 in the next row: the cap itself is still
    // allowed.
    add({"inflated one byte over the cap",
         seal(dir_zip, packed),
         k,
         JweErrc::DecompressionFailed,
         form::compact,
         {},
         text.size() - 1});
    add({"inflated exactly to the cap opens",
         seal(dir_zip, packed),
         k,
         ok,
         form::compact,
         {},
         text.size()});
    // The low three bits of the first 0xff mark a final block of type 3, which DEFLATE reserves,
    // so inflating fails at once.
    add({"content not DEFLATE",
         seal(dir_zip, std::string(40, '\xff')),
         k,
         JweErrc::DecompressionFailed,
         form::compact,
         {},
         1024});
    add({"DEFLATE cut short",
         seal(dir_zip, packed.substr(0, packed.size() / 2)),
         k,
         JweErrc::DecompressionFailed,
         form::compact,
         {},
         1024});
    // The stream is complete and would give the whole text; the four bytes left over are what
    // makes it fail.
    add({"DEFLATE with bytes after its end",
         seal(dir_zip, packed + "tail"),
         k,
         JweErrc::DecompressionFailed,
         form::compact,
         {},
         1024});
  }
}

} // namespace hostile_jwe

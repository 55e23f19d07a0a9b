// Hostile encrypted-token rows: the compact shape, segment spellings, the
// protected header's members and its limits, the allowed lists and the key.
#include "jwe_rows.hpp"

namespace hostile_jwe {

namespace {

// A protected header of exactly `bytes` bytes: dir + A256GCM and a padding
// member.
std::string header_of_size(std::size_t bytes) {
  const std::string head = R"({"alg":"dir","enc":"A256GCM","x":")";
  const std::string tail = R"("})";
  return head + std::string(bytes - head.size() - tail.size(), 'p') + tail;
}

// A header with its "x" member nested `depth` deep (the header counting 1).
std::string header_of_depth(std::size_t depth) {
  return R"({"alg":"dir","enc":"A256GCM","x":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

// A header with `count` members in all.
std::string header_of_members(std::size_t count) {
  std::string h = R"({"alg":"dir","enc":"A256GCM")";
  for (std::size_t i = 2; i < count; ++i) {
    h += ",\"m" + std::to_string(i) + "\":0";
  }
  return h + "}";
}

} // namespace

void add_shape_rows(std::vector<row>& rows) {
  using jwt::DecodeErrc;
  using jwt::JweErrc;
  const std::error_code ok;
  auto add = [&](row r) { rows.push_back(std::move(r)); };
  const std::string dir_gcm = R"({"alg":"dir","enc":"A256GCM"})";
  const std::string good = seal(dir_gcm, "x");
  const std::vector<std::string> s = segments(good);
  const key_use k = key_use::dir256;

  // --- The compact shape.
  add({"a sealed token opens", good, k, ok});
  add({"empty text", "", k, JweErrc::Malformed});
  add({"four segments", joined({s[0], s[1], s[2], s[3]}), k, JweErrc::Malformed});
  add({"six segments", good + ".", k, JweErrc::Malformed});
  add({"four dots only", "....", k, JweErrc::Malformed});
  add({"a JWS of three segments", s[0] + "." + s[3] + "." + s[4], k, JweErrc::Malformed});

  // --- Segment spellings: every segment refuses what is not canonical
  // unpadded Base64URL.
  {
    add({"header not canonical", with_segment(good, 0, non_canonical(s[0])), k,
         JweErrc::Malformed});
    // A GCM IV (12 bytes) has no unused bits; a CBC one (16 bytes) has.
    const std::string cbc = encrypted(key_use::a128kw, "A128KW", "A128CBC-HS256");
    add({"iv not canonical", with_segment(cbc, 2, non_canonical(segments(cbc).at(2))),
         key_use::a128kw, JweErrc::Malformed});
    add({"ciphertext not canonical", with_segment(good, 3, non_canonical(s[3])), k,
         JweErrc::Malformed});
    add({"tag not canonical", with_segment(good, 4, non_canonical(s[4])), k, JweErrc::Malformed});
    add({"encrypted key not canonical", with_segment(good, 1, non_canonical("AAA")), k,
         JweErrc::Malformed});
    add({"header padded", with_segment(good, 0, s[0] + "="), k, JweErrc::Malformed});
    add({"tag padded", with_segment(good, 4, s[4] + "=="), k, JweErrc::Malformed});
    add({"iv in standard Base64", with_segment(good, 2, "AQEBAQEBAQEBAQE+"), k,
         JweErrc::Malformed});
    add({"space inside the tag", with_segment(good, 4, s[4].substr(0, 4) + " " + s[4].substr(4)), k,
         JweErrc::Malformed});
    add({"one stray character as the ciphertext", with_segment(good, 3, "A"), k,
         JweErrc::Malformed});
    add({"NUL byte in the header", with_segment(good, 0, s[0] + std::string(1, '\0')), k,
         JweErrc::Malformed});
  }

  // --- The protected header: a JSON object with "alg" and "enc" strings.
  {
    const std::string x = "x";
    add({"header not JSON", seal("{", x), k, JweErrc::Malformed});
    add({"header an array", seal("[]", x), k, JweErrc::Malformed});
    add({"header a string", seal(R"("dir")", x), k, JweErrc::Malformed});
    add({"header empty", seal("", x), k, JweErrc::Malformed});
    add({"header empty object", seal("{}", x), k, JweErrc::Malformed});
    add({"alg missing", seal(R"({"enc":"A256GCM"})", x), k, JweErrc::Malformed});
    add({"alg a number", seal(R"({"alg":1,"enc":"A256GCM"})", x), k, JweErrc::Malformed});
    add({"alg null", seal(R"({"alg":null,"enc":"A256GCM"})", x), k, JweErrc::Malformed});
    add({"enc missing", seal(R"({"alg":"dir"})", x), k, JweErrc::Malformed});
    add({"enc an array", seal(R"({"alg":"dir","enc":["A256GCM"]})", x), k, JweErrc::Malformed});
    add({"alg RSA1_5", seal(R"({"alg":"RSA1_5","enc":"A256GCM"})", x), key_use::rsa,
         JweErrc::Rsa1_5Refused});
    add({"alg RSA1_5 outside the allowed list",
         seal(R"({"alg":"RSA1_5","enc":"A256GCM"})", x),
         key_use::rsa,
         JweErrc::Rsa1_5Refused,
         form::compact,
         {"RSA-OAEP"}});
    add({"alg none", seal(R"({"alg":"none","enc":"A256GCM"})", x), k,
         JweErrc::UnsupportedKeyManagement});
    add({"alg in another case", seal(R"({"alg":"DIR","enc":"A256GCM"})", x), k,
         JweErrc::UnsupportedKeyManagement});
    add({"alg a JWS algorithm", seal(R"({"alg":"HS256","enc":"A256GCM"})", x), k,
         JweErrc::UnsupportedKeyManagement});
    add({"enc with a trailing space", seal(R"({"alg":"dir","enc":"A256GCM "})", x), k,
         JweErrc::UnsupportedContentEncryption});
    add({"enc A128CBC", seal(R"({"alg":"dir","enc":"A128CBC"})", x), k,
         JweErrc::UnsupportedContentEncryption});
    add({"dir outside the allowed list",
         good,
         k,
         JweErrc::KeyManagementNotAllowed,
         form::compact,
         {"A128KW", "A256GCMKW"}});
    // A repeated name keeps its last value: A128KW, for which the 32-byte
    // key does not fit.
    add({"a repeated alg: the last one counts",
         seal(R"({"alg":"dir","enc":"A256GCM","alg":"A128KW"})", x), k, JweErrc::KeyUnfit});
  }

  // --- "crit", as signed tokens read it.
  {
    const std::string x = "x";
    add({"crit not an array", seal(R"({"alg":"dir","enc":"A256GCM","crit":"x-a","x-a":1})", x), k,
         DecodeErrc::CritHeaderInvalid});
    add({"crit empty", seal(R"({"alg":"dir","enc":"A256GCM","crit":[]})", x), k,
         DecodeErrc::CritHeaderInvalid});
    add({"crit names an unknown extension",
         seal(R"({"alg":"dir","enc":"A256GCM","crit":["x-a"],"x-a":1})", x), k,
         DecodeErrc::CritHeaderUnsupported});
    add({"crit names a member that is absent",
         seal(R"({"alg":"dir","enc":"A256GCM","crit":["x-a"]})", x), k,
         DecodeErrc::CritHeaderUnsupported});
  }

  // --- The limits of the protected header (limits::defaults(): 64 KiB,
  // depth 64, 1000 members per object: Malformed past them) and of the
  // token (1 MiB: TokenTooLarge).
  {
    const std::string x = "x";
    add({"header of 64 KiB opens", seal(header_of_size(64 << 10), x), k, ok});
    add({"header of 64 KiB and a byte", seal(header_of_size((64 << 10) + 1), x), k,
         JweErrc::Malformed});
    add({"header nested 64 deep opens", seal(header_of_depth(64), x), k, ok});
    add({"header nested 65 deep", seal(header_of_depth(65), x), k, JweErrc::Malformed});
    add({"header nested 100,000 deep", seal(header_of_depth(100000), x), k, JweErrc::Malformed});
    add({"header of 1000 members opens", seal(header_of_members(1000), x), k, ok});
    add({"header of 1001 members", seal(header_of_members(1001), x), k, JweErrc::Malformed});
    add({"token over 1 MiB", seal(dir_gcm, std::string(1 << 20, 'a')), k,
         DecodeErrc::TokenTooLarge});
  }

  // --- The key.
  {
    add({"no key", good, key_use::none, DecodeErrc::KeyNotPresent});
    add({"a 16-byte key for dir with A256GCM", good, key_use::a128kw, JweErrc::KeyUnfit});
    add({"an EC key for dir", good, key_use::ec256, JweErrc::KeyUnfit});
    add({"a password for dir", good, key_use::password, JweErrc::KeyUnfit});
    add({"an RSA key for A128KW", encrypted(key_use::a128kw, "A128KW", "A128GCM"), key_use::rsa,
         JweErrc::KeyUnfit});
    // An X25519 key fits ECDH-ES; the P-256 "epk" does not fit the key.
    add({"an X25519 key for a P-256 recipient", encrypted(key_use::ec256, "ECDH-ES", "A128GCM"),
         key_use::x25519, JweErrc::DecryptionFailed});
  }
}

} // namespace hostile_jwe

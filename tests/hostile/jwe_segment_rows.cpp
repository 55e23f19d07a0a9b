// Hostile encrypted-token rows: the encrypted key, IV, ciphertext and tag of
// tokens the library made, cut, grown, altered and swapped. Once the header
// has passed, every failure is the one code DecryptionFailed.
#include "jwe_rows.hpp"

namespace hostile_jwe {

namespace {

std::string flip(std::string bytes, std::size_t i) {
  bytes.at(i) = static_cast<char>(bytes.at(i) ^ 0x80);
  return bytes;
}

// `token` with segment `i`'s bytes changed by `f`.
template <typename F>
std::string with_bytes(const std::string& token, std::size_t i, F&& f) {
  return with_segment(token, i, b64url(f(b64url_decode(segments(token).at(i)))));
}

std::string swapped(const std::string& token, std::size_t a, std::size_t b) {
  std::vector<std::string> s = segments(token);
  std::swap(s.at(a), s.at(b));
  return joined(s);
}

} // namespace

void add_segment_rows(std::vector<row>& rows) {
  const std::error_code ok;
  const jwt::JweErrc bad = jwt::JweErrc::DecryptionFailed;
  auto add = [&](row r) { rows.push_back(std::move(r)); };
  auto cut = [](std::size_t n) { return [n](const std::string& b) { return b.substr(0, n); }; };
  auto grow = [](const std::string& b) { return b + "\x01"; };
  auto first = [](const std::string& b) { return flip(b, 0); };
  auto last = [](const std::string& b) { return flip(b, b.size() - 1); };

  // The same tamperings over each content encryption family, through the
  // key management families that carry an encrypted key.
  struct token_case {
    const char* name;
    key_use key;
    const char* alg;
    const char* enc;
  };
  const token_case cases[] = {
      {"dir A256GCM", key_use::dir256, "dir", "A256GCM"},
      {"A128KW A128CBC-HS256", key_use::a128kw, "A128KW", "A128CBC-HS256"},
      {"RSA-OAEP-256 A256GCM", key_use::rsa, "RSA-OAEP-256", "A256GCM"},
      {"ECDH-ES+A128KW A192CBC-HS384", key_use::ec256, "ECDH-ES+A128KW", "A192CBC-HS384"},
  };
  for (const token_case& c : cases) {
    const std::string token = encrypted(c.key, c.alg, c.enc, std::string(40, 'p'));
    const std::string n = std::string(c.name) + ": ";
    const std::size_t tag_bytes = b64url_decode(segments(token).at(4)).size();
    const std::size_t iv_bytes = b64url_decode(segments(token).at(2)).size();
    add({n + "opens", token, c.key, ok});
    add({n + "tag a byte short", with_bytes(token, 4, cut(tag_bytes - 1)), c.key, bad});
    add({n + "tag a byte long", with_bytes(token, 4, grow), c.key, bad});
    add({n + "tag empty", with_segment(token, 4, ""), c.key, bad});
    add({n + "tag's first byte altered", with_bytes(token, 4, first), c.key, bad});
    add({n + "tag's last byte altered", with_bytes(token, 4, last), c.key, bad});
    add({n + "iv a byte short", with_bytes(token, 2, cut(iv_bytes - 1)), c.key, bad});
    add({n + "iv a byte long", with_bytes(token, 2, grow), c.key, bad});
    add({n + "iv empty", with_segment(token, 2, ""), c.key, bad});
    add({n + "iv altered", with_bytes(token, 2, first), c.key, bad});
    add({n + "ciphertext altered", with_bytes(token, 3, last), c.key, bad});
    add({n + "ciphertext a byte short", with_bytes(token, 3, cut(39)), c.key, bad});
    add({n + "ciphertext empty", with_segment(token, 3, ""), c.key, bad});
    add({n + "iv and tag swapped", swapped(token, 2, 4), c.key, bad});
    add({n + "ciphertext and tag swapped", swapped(token, 3, 4), c.key, bad});
    add({n + "header altered",
         with_bytes(token, 0, [](std::string h) { return h.insert(1, R"("x":1,)"); }), c.key, bad});
    if (std::string(c.alg) == "dir") {
      add({n + "an encrypted key beside dir", with_segment(token, 1, b64url(std::string(32, 'k'))),
           c.key, bad});
      continue;
    }
    const std::size_t key_bytes = b64url_decode(segments(token).at(1)).size();
    add({n + "encrypted key empty", with_segment(token, 1, ""), c.key, bad});
    add({n + "encrypted key a byte short", with_bytes(token, 1, cut(key_bytes - 1)), c.key, bad});
    add({n + "encrypted key 8 bytes short", with_bytes(token, 1, cut(key_bytes - 8)), c.key, bad});
    add({n + "encrypted key a byte long", with_bytes(token, 1, grow), c.key, bad});
    add({n + "encrypted key altered", with_bytes(token, 1, first), c.key, bad});
    add({n + "encrypted key and ciphertext swapped", swapped(token, 1, 3), c.key, bad});
  }

  // The encrypted key of another token under the same key: a valid content
  // key, not this content's.
  const std::string one = encrypted(key_use::a128kw, "A128KW", "A128GCM");
  const std::string two = encrypted(key_use::a128kw, "A128KW", "A128GCM");
  add({"another token's encrypted key", with_segment(one, 1, segments(two).at(1)), key_use::a128kw,
       bad});
  add({"another token's tag", with_segment(one, 4, segments(two).at(4)), key_use::a128kw, bad});
  // A content key of the wrong length for "enc": an A128KW key of 32 bytes
  // wrapped for A128GCM.
  const std::string wide = encrypted(key_use::a128kw, "A128KW", "A256GCM");
  add({"a 32-byte content key for A128GCM",
       with_bytes(
           wide, 0,
           [](const std::string&) { return std::string(R"({"alg":"A128KW","enc":"A128GCM"})"); }),
       key_use::a128kw, bad});
}

} // namespace hostile_jwe

// Hostile encrypted-token rows in the JSON serializations: the document's
// shape, 10^5 recipients, repeated and misplaced header members, members
// nested and sized past the limits, and tampered members.
#include "jwe_rows.hpp"

#include <nlohmann/json.hpp>

namespace hostile_jwe {

namespace {

using nlohmann::json;

// Appends rows for JSON documents, nearly all derived from two valid ones: a flattened document
// and a general one with two recipients. Helpers edit a single member through a JSON pointer and
// write the document out again, so a row's code can be put down to that edit. The unedited
// documents are added first as rows that must open, which shows that the later failures are not in
// the starting point. Later blocks cover shape, header placement, counts, sizes and tampering.
std::string general_of(const std::vector<jwt::jwe_recipient>& to, jwt::jwe_json_form form) {
  std::error_code ec;
  const std::string text = jwt::encrypt_json(
      "json plaintext", to, ec, jwt::params::content_encryption("A128GCM"),
      jwt::params::unprotected(json{{"x-shared", "u"}}), jwt::params::aad("extra"), form);
  EXPECT_FALSE(ec) << ec.message();
  return text;
}

// A null value is the signal to remove the member, so this helper cannot set a member to JSON
// null. Otherwise the member is replaced, or created if it is absent.
std::string changed(const std::string& text, const json::json_pointer& at, const json& value) {
  json doc = json::parse(text);
  if (value.is_null()) {
    doc.at(at.parent_pointer()).erase(at.back());
  } else {
    doc[at] = value;
  }
  // Writing the document out again may reorder its members, but the protected header is an encoded
  // string inside it and keeps its exact bytes.
  return doc.dump();
}

// Flips a bit in the decoded bytes and encodes them again, so the member stays canonical Base64URL
// and is refused for its content, not its spelling. For the aad "extra", e (0x65) becomes d
// (0x64), giving "dxtra".
std::string flip_member(const std::string& text, const json::json_pointer& at) {
  std::string bytes = b64url_decode(json::parse(text).at(at).get<std::string>());
  bytes.at(0) = static_cast<char>(bytes.at(0) ^ 1);
  return changed(text, at, b64url(bytes));
}

} // namespace

void add_json_rows(std::vector<row>& rows) {
  using jwt::DecodeErrc;
  using jwt::JweErrc;
  using ptr = json::json_pointer;
  const std::error_code ok;
  auto add = [&](std::string name, std::string text, key_use k, std::error_code expected) {
    rows.push_back({std::move(name), std::move(text), k, expected, form::json});
  };
  const key_use k = key_use::a128kw;
  const std::string flat = general_of({{encryption_key(k), "A128KW", json{{"kid", "a"}}}},
                                      jwt::jwe_json_form::flattened);
  // The order matters to the rows below: `k` belongs to the second recipient, so pointers with
  // /recipients/1 touch the one it opens, and decryption with `k` has to get past a recipient it
  // cannot use.
  const std::string general =
      general_of({{encryption_key(key_use::ec256), "ECDH-ES+A128KW", json{{"kid", "e"}}},
                  {encryption_key(k), "A128KW", json{{"kid", "a"}}}},
                 jwt::jwe_json_form::general);

  // --- Forms that open.
  add("flattened opens", flat, k, ok);
  add("general opens for its second recipient", general, k, ok);
  add("general opens for its first recipient", general, key_use::ec256, ok);

  // --- The document's shape.
  add("empty text", "", k, JweErrc::Malformed);
  add("not JSON", "{", k, JweErrc::Malformed);
  add("a JSON array", "[]", k, JweErrc::Malformed);
  add("a compact token", encrypted(k, "A128KW", "A128GCM"), k, JweErrc::Malformed);
  // About 200 KB, well within the size limit, so it is the depth that must be refused, and without
  // a parser recursing until the stack runs out.
  add("nested 100,000 deep", R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
      k, JweErrc::Malformed);
  add("recipients an object", changed(general, ptr("/recipients"), json::object({{"a", 1}})), k,
      JweErrc::Malformed);
  add("recipients a string", changed(general, ptr("/recipients"), "r"), k, JweErrc::Malformed);
  add("recipients empty", changed(general, ptr("/recipients"), json::array()), k,
      JweErrc::Malformed);
  // Recipient 1 is intact and `k` would open it, yet one bad entry makes the whole document
  // malformed.
  add("a recipient not an object", changed(general, ptr("/recipients/0"), 7), k,
      JweErrc::Malformed);
  // A top-level encrypted_key belongs to the flattened form and recipients to the general one; a
  // document may not mix them.
  add("recipients beside encrypted_key",
      changed(general, ptr("/encrypted_key"), json::parse(flat).at("encrypted_key")), k,
      JweErrc::Malformed);
  add("ciphertext missing", changed(flat, ptr("/ciphertext"), json()), k, JweErrc::Malformed);
  add("ciphertext a number", changed(flat, ptr("/ciphertext"), 1), k, JweErrc::Malformed);
  add("protected an object", changed(flat, ptr("/protected"), json::object({{"enc", "A128GCM"}})),
      k, JweErrc::Malformed);
  add("header a string", changed(flat, ptr("/header"), "kid"), k, JweErrc::Malformed);
  // "extra" encodes to the seven characters ZXh0cmE, so its last character has two unused bits.
  // Setting the lowest gives ZXh0cmF, which a lenient decoder would read as the same five bytes.
  add("aad not canonical",
      changed(flat, ptr("/aad"), non_canonical(json::parse(flat).at("aad").get<std::string>())), k,
      JweErrc::Malformed);
  // A 16-byte tag takes 22 characters, which leaves four unused bits in the last one.
  add("tag not canonical",
      changed(flat, ptr("/tag"), non_canonical(json::parse(flat).at("tag").get<std::string>())), k,
      JweErrc::Malformed);
  // Inserted as text just after the opening brace, because a parsed json object cannot hold the
  // same name twice.
  add("a repeated top-level member", std::string(flat).insert(1, R"("iv":"AAAAAAAAAAAAAAAA",)"), k,
      JweErrc::Malformed);

  // --- The joined header.
  add("alg in the protected and the recipient header", changed(flat, ptr("/header/alg"), "A128KW"),
      k, JweErrc::Malformed);
  add("enc in a recipient header", changed(general, ptr("/recipients/1/header/enc"), "A128GCM"), k,
      JweErrc::Malformed);
  // The value equals the recipient's own kid: a name present in two headers is refused even when
  // both agree.
  add("kid in the shared and a recipient header", changed(general, ptr("/unprotected/kid"), "a"), k,
      JweErrc::Malformed);
  add("zip in the shared unprotected header", changed(flat, ptr("/unprotected/zip"), "DEF"), k,
      JweErrc::Malformed);
  add("zip in a recipient header", changed(general, ptr("/recipients/1/header/zip"), "DEF"), k,
      JweErrc::Malformed);
  add("a recipient without alg", changed(general, ptr("/recipients/1/header/alg"), json()), k,
      JweErrc::Malformed);
  add("alg a number in a recipient header", changed(general, ptr("/recipients/1/header/alg"), 128),
      k, JweErrc::Malformed);

  // --- 10^5 recipients: refused on their count, whatever they hold.
  {
    json doc = json::parse(general);
    // Has to be a copy, since the array it comes from is replaced on the next line.
    const json one = doc.at("recipients").at(1);
    doc["recipients"] = json::array();
    for (std::size_t i = 0; i < 100000; ++i) {
      doc["recipients"].push_back(one);
    }
    // Over 1 MiB: the size refuses it before it is parsed.
    add("100,000 recipients of 60 bytes", doc.dump(), k, DecodeErrc::TokenTooLarge);
    doc["recipients"] = json::array();
    for (std::size_t i = 0; i < 100000; ++i) {
      // Each entry takes three bytes with its comma, about 300 KB in all.
      doc["recipients"].push_back(json::object());
    }
    // Within 1 MiB: the recipient count refuses it.
    add("100,000 empty recipients", doc.dump(), k, JweErrc::Malformed);
  }

  // --- Sizes: a member of 2 MiB, a shared header of 10,000 members.
  {
    // 2 << 20 is 2,097,152 bytes, so this one member alone exceeds the limit.
    add("a 2 MiB shared member",
        changed(flat, ptr("/unprotected/x-big"), std::string(2 << 20, 'b')), k,
        DecodeErrc::TokenTooLarge);
    json doc = json::parse(flat);
    for (std::size_t i = 0; i < 10000; ++i) {
      // An entry such as "m9999":9999 takes at most 13 bytes with its comma, so the document stays
      // near 130 KB and the refusal is not about its size.
      doc["unprotected"]["m" + std::to_string(i)] = i;
    }
    add("10,000 shared members", doc.dump(), k, JweErrc::Malformed);
  }

  // --- Tampered members: one code once the headers have passed.
  {
    const JweErrc bad = JweErrc::DecryptionFailed;
    add("aad altered", flip_member(flat, ptr("/aad")), k, bad);
    add("aad removed", changed(flat, ptr("/aad"), json()), k, bad);
    add("aad added", changed(changed(flat, ptr("/aad"), json()), ptr("/aad"), b64url("other")), k,
        bad);
    add("ciphertext altered", flip_member(flat, ptr("/ciphertext")), k, bad);
    add("tag altered", flip_member(flat, ptr("/tag")), k, bad);
    add("iv altered", flip_member(flat, ptr("/iv")), k, bad);
    add("encrypted key altered", flip_member(flat, ptr("/encrypted_key")), k, bad);
    // The first recipient is untouched but needs the EC key, so with `k` no recipient is left that
    // can open the document.
    add("the opening recipient's key altered",
        flip_member(general, ptr("/recipients/1/encrypted_key")), k, bad);
    json prot = json::parse(b64url_decode(json::parse(flat).at("protected").get<std::string>()));
    // The grown header is still valid JSON with the same alg and enc, so it passes the header
    // checks. Its encoded text is authenticated, however, and no longer matches the tag.
    prot["x"] = 1;
    add("protected header grown", changed(flat, ptr("/protected"), b64url(prot.dump())), k, bad);
    // The shared unprotected header is not authenticated: changing a member
    // of no meaning changes nothing.
    add("shared member changed opens", changed(flat, ptr("/unprotected/x-shared"), "v"), k, ok);
  }
}

} // namespace hostile_jwe

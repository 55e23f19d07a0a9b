// jwt::decrypt_json's refusals: texts whose structure is wrong (one code,
// Malformed, before any key is used), texts altered in any member after
// they were written (one code, DecryptionFailed), hostile texts, and which
// recipient is tried.
#include <jwt/jwe_json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"

namespace {

namespace params = jwt::params;
using jwt::JweErrc;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using nlohmann::json;

// The lengths matter: A128KW takes a 16-byte key and A256KW a 32-byte one, so each key fits one
// recipient of the text below. Opening with second_key therefore means recipient 0 is passed over
// first and recipient 1 opens.
const jwt::key first_key = jwt::key::secret(std::string(16, 'a'));
const jwt::key second_key = jwt::key::secret(std::string(32, 'b'));

/// written is a general text for two recipients (A128KW "a", A256KW "b"),
/// with a shared header, an aad and a protected "kid".
json written() {
  // The edits in the tables rely on where the members stand: "alg" and "kid" in each recipient's
  // header, "jku" in the shared unprotected one, "cty" and "enc" in the protected one. Moving a
  // member here changes what those rows test.
  const std::vector<jwt::jwe_recipient> to = {{first_key, "A128KW", {{"kid", "a"}}},
                                              {second_key, "A256KW", {{"kid", "b"}}}};
  std::error_code ec;
  const std::string text =
      jwt::encrypt_json("the content", to, ec, params::content_encryption("A128CBC-HS256"),
                        params::unprotected({{"jku", "https://example.com/k"}}),
                        params::aad("extra"), params::headers({{"cty", "text/plain"}}));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and this function returns
  // a value.
  EXPECT_FALSE(ec) << ec.message();
  // A json object sorts its names, so a later dump may order the members differently from the text
  // written. That does not disturb the authentication, because the protected header travels as an
  // encoded string.
  return json::parse(text);
}

/// flipped gives the Base64URL member `text` with the last bit of its first
/// decoded byte changed.
std::string flipped(const json& text) {
  // The member must decode to at least one byte, since bytes[0] is written. A first byte of 0x41
  // becomes 0x40; length and canonical encoding stay as they were, so the change gets past the
  // structure checks and is left for the cryptography to catch.
  std::string bytes = b64url_decode(text.get<std::string>());
  bytes[0] = static_cast<char>(bytes[0] ^ 1);
  return b64url(bytes);
}

/// protected_as gives a "protected" member of these header members.
std::string protected_as(const json& members) {
  // dump writes no spaces and sorts the names, so {"enc", "cty"} in any order encodes as
  // {"cty":...,"enc":...}.
  return b64url(members.dump());
}

// Decrypts with second_key and returns the code. Each call also checks the result object: a
// failure must leave an empty plaintext and an unknown algorithm, while a success must report
// A256KW, the second recipient's algorithm.
std::error_code decrypt_code(const std::string& text,
                             std::size_t max_size = jwt::limits::defaults().token_bytes) {
  std::error_code ec;
  const jwt::jwe got =
      jwt::decrypt_json(text, ec, params::key(second_key), params::max_size(max_size));
  EXPECT_EQ(got.plaintext(), ec ? "" : "the content");
  EXPECT_EQ(got.alg(), ec ? jwt::key_management::unknown : jwt::key_management::A256KW);
  return ec;
}

// The unaltered text opens (so every row below fails by its alteration).
TEST(JweJsonRefusals, TheTextOfTheTablesOpens) {
  EXPECT_EQ(decrypt_code(written().dump()), std::error_code());
}

// A text whose structure is wrong: Malformed, whatever the keys.
TEST(JweJsonRefusals, StructureFaultsAreMalformed) {
  using edit = std::function<void(json&)>;
  // Each edit breaks one rule of the structure, on the first recipient as well as on the second. A
  // fault in recipient 0 refuses the whole text even though second_key would open recipient 1.
  const struct {
    const char* name;
    edit change;
  } rows[] = {
      {"not an object", [](json& d) { d = json::array({d}); }},
      {"recipients not an array", [](json& d) { d["recipients"] = d["recipients"][0]; }},
      {"recipients empty", [](json& d) { d["recipients"] = json::array(); }},
      {"a recipient not an object", [](json& d) { d["recipients"][1] = "r"; }},
      {"recipients beside a header",
       [](json& d) {
         // A top-level "header" belongs to the flattened form, so it cannot stand beside
         // "recipients".
         d["header"] = {{"alg", "A128KW"}};
       }},
      {"recipients beside an encrypted key", [](json& d) { d["encrypted_key"] = "AAAA"; }},
      {"no ciphertext", [](json& d) { d.erase("ciphertext"); }},
      {"ciphertext not a string", [](json& d) { d["ciphertext"] = 5; }},
      {"iv not canonical", [](json& d) { d["iv"] = d["iv"].get<std::string>() + "="; }},
      {"tag with a foreign character", [](json& d) { d["tag"] = "ab+c"; }},
      {"aad not a string", [](json& d) { d["aad"] = json::array(); }},
      {"encrypted key not canonical", [](json& d) { d["recipients"][1]["encrypted_key"] = "A"; }},
      {"protected not a string", [](json& d) { d["protected"] = json::object(); }},
      {"protected not an object", [](json& d) { d["protected"] = b64url("[1]"); }},
      {"protected not JSON", [](json& d) { d["protected"] = b64url("{\"enc\":"); }},
      {"protected repeats a name",
       [](json& d) { d["protected"] = b64url(R"({"enc":"A128CBC-HS256","enc":"A128GCM"})"); }},
      {"unprotected not an object", [](json& d) { d["unprotected"] = "u"; }},
      {"header not an object", [](json& d) { d["recipients"][1]["header"] = 1; }},
      {"protected and unprotected share a name",
       [](json& d) { d["unprotected"]["cty"] = "text/plain"; }},
      {"unprotected and a recipient header share a name",
       [](json& d) { d["recipients"][0]["header"]["jku"] = "x"; }},
      {"protected and a recipient header share a name",
       [](json& d) { d["recipients"][1]["header"]["cty"] = "text/plain"; }},
      {"enc in a recipient header only",
       [](json& d) {
         // "enc" has to leave the protected header first. Otherwise the name would stand in two
         // headers, and the row would repeat the shared-name case instead of testing where "enc"
         // may stand.
         d["protected"] = protected_as({{"cty", "text/plain"}});
         d["recipients"][1]["header"]["enc"] = "A128CBC-HS256";
       }},
      {"zip in the shared header", [](json& d) { d["unprotected"]["zip"] = "DEF"; }},
      {"zip in a recipient header", [](json& d) { d["recipients"][1]["header"]["zip"] = "DEF"; }},
      {"no alg for a recipient", [](json& d) { d["recipients"][0]["header"].erase("alg"); }},
      {"alg not a string", [](json& d) { d["recipients"][1]["header"]["alg"] = 1; }},
      {"no enc",
       [](json& d) {
         // The protected header is the one place where the text carries "enc", so rewriting it
         // with "cty" alone leaves none.
         d["protected"] = protected_as({{"cty", "text/plain"}});
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh text for each row, since change edits it in place and the faults would otherwise
    // pile up.
    json doc = written();
    row.change(doc);
    EXPECT_EQ(decrypt_code(doc.dump()), JweErrc::Malformed);
  }
  // A name repeated in the text itself, at the top and in a header.
  std::string text = written().dump();
  // A json object holds one value per name, so a repeat can only be made in the text. Dropping the
  // opening brace and putting a new one with "iv" in front gives the top level two "iv" members.
  EXPECT_EQ(decrypt_code("{\"iv\":\"AAAA\"," + text.substr(1)), JweErrc::Malformed);
  const std::string kid = "\"kid\":\"b\"";
  // Both copies carry the same value "b", so it is the repetition that is refused and not a
  // conflict between values.
  text.replace(text.find(kid), kid.length(), kid + "," + kid);
  EXPECT_EQ(decrypt_code(text), JweErrc::Malformed);
}

// Any member altered after writing: one code, DecryptionFailed, for all.
TEST(JweJsonRefusals, AlteredMembersGiveOneCode) {
  using edit = std::function<void(json&)>;
  // These edits leave valid JSON and canonical Base64URL, so they pass the structure checks. A
  // missing or short member must give the same code as a wrong one, so that the code does not tell
  // which step failed.
  const struct {
    const char* name;
    edit change;
  } rows[] = {
      {"protected member value",
       [](json& d) {
         d["protected"] = protected_as({{"cty", "text/plaim"}, {"enc", "A128CBC-HS256"}});
       }},
      {"protected member added",
       [](json& d) {
         // The added member clashes with no other name. It still fails because the encoded
         // protected header is part of the authenticated data.
         d["protected"] = protected_as({{"cty", "text/plain"}, {"enc", "A128CBC-HS256"}, {"x", 1}});
       }},
      {"iv", [](json& d) { d["iv"] = flipped(d["iv"]); }},
      {"iv shortened", [](json& d) { d["iv"] = "AAAAAAAAAAAAAAAAAAAA"; }},
      {"iv removed", [](json& d) { d.erase("iv"); }},
      {"ciphertext", [](json& d) { d["ciphertext"] = flipped(d["ciphertext"]); }},
      {"ciphertext emptied", [](json& d) { d["ciphertext"] = ""; }},
      {"tag", [](json& d) { d["tag"] = flipped(d["tag"]); }},
      {"tag removed", [](json& d) { d.erase("tag"); }},
      {"aad", [](json& d) { d["aad"] = flipped(d["aad"]); }},
      {"aad removed", [](json& d) { d.erase("aad"); }},
      {"encrypted key",
       [](json& d) {
         // Recipient 1 is the one second_key opens, so its encrypted key is the one to alter.
         d["recipients"][1]["encrypted_key"] = flipped(d["recipients"][1]["encrypted_key"]);
       }},
      {"encrypted key removed", [](json& d) { d["recipients"][1].erase("encrypted_key"); }},
      {"encrypted keys swapped",
       [](json& d) {
         // Both values wrap the same 32-byte content key and are 40 bytes long, so the swap shows
         // in no length. second_key then meets a value wrapped under first_key, and the unwrap's
         // integrity check fails.
         std::swap(d["recipients"][0]["encrypted_key"], d["recipients"][1]["encrypted_key"]);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    json doc = written();
    row.change(doc);
    EXPECT_EQ(decrypt_code(doc.dump()), JweErrc::DecryptionFailed);
  }
}

// Hostile texts: each gets its code, nothing else (no crash, no throw).
TEST(JweJsonRefusals, HostileTexts) {
  const json good = written();
  std::string many = R"({"ciphertext":"AAAA","protected":")" + protected_as({{"enc", "A128GCM"}}) +
                     R"(","recipients":[)";
  // Each entry is 51 characters, about 5.1 MB in all. That is past the rows' default limit, so
  // this row passes its own length as max_size and the refusal cannot come from the size.
  for (int i = 0; i < 100000; ++i) {
    many += R"({"header":{"alg":"A128KW"},"encrypted_key":"AAAA"},)";
  }
  // The last entry's trailing comma becomes the closing bracket.
  many.back() = ']';
  many += '}';
  std::string deep = R"({"ciphertext":"AAAA","unprotected":)";
  // About 50 kB, well under the size limit, so the nesting is what the parser meets. The objects
  // are left unclosed.
  for (int i = 0; i < 10000; ++i) {
    deep += R"({"a":)";
  }
  std::string wide = good.dump();
  wide.pop_back();
  for (int i = 0; i < 5000; ++i) {
    // The names all differ, so no repeated name can account for the refusal.
    wide += ",\"m" + std::to_string(i) + "\":0";
  }
  wide += '}';
  json huge_member = good;
  huge_member["unprotected"]["x"] = std::string(std::size_t{2} << 20, 'x');
  json deep_header = good;
  // The nesting sits inside the Base64URL of "protected", where the outer text stays shallow. The
  // depth only shows once the header is decoded and parsed by itself.
  std::string nested = "1";
  for (int i = 0; i < 300; ++i) {
    nested = "[" + nested + "]";
  }
  deep_header["protected"] = b64url(R"({"enc":"A128CBC-HS256","x":)" + nested + "}");
  const struct {
    const char* name;
    std::string text;
    std::error_code expected;
    // Rows that give no limit get 1 MiB, which the member of 2 MiB exceeds.
    std::size_t max_size = std::size_t{1} << 20;
  } rows[] = {
      {"empty", "", JweErrc::Malformed},
      {"null", "null", JweErrc::Malformed},
      {"empty object", "{}", JweErrc::Malformed},
      {"a compact token", "e30.e30.e30.e30.e30", JweErrc::Malformed},
      {"10^5 recipients", many, JweErrc::Malformed, many.length()},
      {"nested 10^4 deep", deep, JweErrc::Malformed},
      {"5000 members", wide, JweErrc::Malformed},
      {"a member of 2 MiB", huge_member.dump(), jwt::DecodeErrc::TokenTooLarge},
      {"a protected header nested 300 deep", deep_header.dump(), JweErrc::Malformed},
      {"a NUL byte", std::string("{\"ciphertext\":\"\0\"}", 18), JweErrc::Malformed},
      {"invalid UTF-8", "{\"ciphertext\":\"\xff\"}", JweErrc::Malformed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decrypt_code(row.text, row.max_size), row.expected);
  }
}

// Which recipient is tried: one passed over for its algorithm or key, the
// next opened; with several and none to try NoRecipient, with one tried
// and failing DecryptionFailed; with one recipient, the compact form's codes.
TEST(JweJsonRefusals, RecipientsPassedOverAndTheCodesLeft) {
  const json good = written();
  // Shared by every call of opened, which overwrites it; read it before the next call.
  std::error_code ec;
  // opened gives the index of the recipient that opened, or -1 with ec set.
  const auto opened = [&ec](const json& doc, auto&&... extra) {
    const jwt::jwe got = jwt::decrypt_json(doc.dump(), ec, extra...);
    return ec ? -1 : static_cast<int>(got.recipient());
  };
  // The first recipient's key opens it as recipient 0, the second's as 1.
  EXPECT_EQ(opened(good, params::key(first_key)), 0);
  EXPECT_EQ(opened(good, params::key(second_key)), 1);
  // The first recipient not allowed, or RSA1_5, or unknown: the second opens.
  EXPECT_EQ(opened(good, params::key(second_key), params::key_managements({"A256KW"})), 1);
  json rsa1_5 = good;
  // The recipient headers are outside the authenticated data, so changing recipient 0's "alg"
  // leaves recipient 1 able to open.
  rsa1_5["recipients"][0]["header"]["alg"] = "RSA1_5";
  EXPECT_EQ(opened(rsa1_5, params::key(second_key)), 1);
  json unknown = good;
  unknown["recipients"][0]["header"]["alg"] = "A128KX";
  EXPECT_EQ(opened(unknown, params::key(second_key)), 1);
  const struct {
    const char* name;
    json doc;
    std::function<int(const json&)> open;
    std::error_code expected;
  } rows[] = {
      {"no recipient with an allowed algorithm", good,
       [&](const json& d) {
         // "dir" matches neither recipient, so no key is tried at all.
         return opened(d, params::key(second_key), params::key_managements({"dir"}));
       },
       JweErrc::NoRecipient},
      {"tried and failed: a key of the right length, not the one", good,
       [&](const json& d) {
         // At 32 bytes the key fits A256KW, so recipient 1 is really tried and its unwrap fails.
         return opened(d, params::key(jwt::key::secret(std::string(32, 'x'))));
       },
       JweErrc::DecryptionFailed},
      {"what every recipient shares refuses the token", good,
       [&](const json& d) {
         // "enc" is common to all recipients, so its refusal is reported as itself and not as
         // NoRecipient.
         return opened(d, params::key(second_key), params::content_encryptions({"A128GCM"}));
       },
       JweErrc::ContentEncryptionNotAllowed},
      {"crit in the shared header",
       [&] {
         json d = good;
         d["unprotected"]["crit"] = json::array({"x"});
         return d;
       }(),
       [&](const json& d) { return opened(d, params::key(second_key)); },
       jwt::DecodeErrc::CritHeaderInvalid},
      {"one recipient, not allowed: the compact code",
       [&] {
         json d = good;
         // The text stays in the general form with an array of one; the number of recipients
         // decides the code, not the form.
         d["recipients"].erase(0);
         return d;
       }(),
       [&](const json& d) {
         return opened(d, params::key(second_key), params::key_managements({"A128KW"}));
       },
       JweErrc::KeyManagementNotAllowed},
      {"one recipient, RSA1_5: the compact code",
       [&] {
         json d = good;
         d["recipients"].erase(0);
         // After the erase, index 0 is the former second recipient, so the order of these two
         // lines matters.
         d["recipients"][0]["header"]["alg"] = "RSA1_5";
         return d;
       }(),
       [&](const json& d) { return opened(d, params::key(second_key)); }, JweErrc::Rsa1_5Refused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // open must run before ec is compared, since it is what sets ec.
    EXPECT_EQ(row.open(row.doc), -1);
    EXPECT_EQ(ec, row.expected) << ec.message();
  }
}

} // namespace

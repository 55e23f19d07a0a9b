// jwt::sign_jws_json's layouts: where the signer's members land (the
// protected header, the unprotected one, none), detached content and
// "b64": false, each signature checked against the compact form of the
// same JWS (made again from the entry, and verified by verify_jws).
#include <jwt/jws_json.hpp>

#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"

namespace {

namespace params = jwt::params;
using jwt_test::b64url;
using nlohmann::json;

// UTF-8 text without a ".", so that its unencoded compact form exists.
const std::string content = "unencoded content \xc3\xbc, \"quoted\" and $ signs";

// Each row is signed as a flattened JWS, its header members are compared with the row's
// expectation, and the same text is then verified, so a layout passes only if the verifier also
// accepts it. The member columns left as {} are null json values, not empty objects, which matters
// wherever they are read back.
TEST(JwsJsonLayout, MembersLandWhereTheSignerPutsThem) {
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(jwt::algorithm::HS256);
  struct row {
    const char* name;
    json protected_members;
    json unprotected_members;
    json expected_protected; // null: no "protected" member
    json expected_header;    // null: no "header" member
  };
  // A signer's "alg" joins the protected header unless the row puts it in the unprotected one. A
  // false "b64" brings "crit" with it, as in {"alg":"HS256","b64":false,"crit":["b64"]}, while a
  // true "b64" leaves no trace because it states the default.
  const row rows[] = {
      {"none given", {}, {}, {{"alg", "HS256"}}, nullptr},
      {"kid protected", {{"kid", "k"}}, {}, {{"alg", "HS256"}, {"kid", "k"}}, nullptr},
      {"kid unprotected", {}, {{"kid", "k"}}, {{"alg", "HS256"}}, {{"kid", "k"}}},
      {"everything unprotected",
       {},
       {{"alg", "HS256"}, {"kid", "k"}},
       nullptr,
       {{"alg", "HS256"}, {"kid", "k"}}},
      {"alg unprotected, kid protected",
       {{"kid", "k"}},
       {{"alg", "HS256"}},
       {{"kid", "k"}},
       {{"alg", "HS256"}}},
      {"b64 false",
       {{"b64", false}},
       {},
       {{"alg", "HS256"}, {"b64", false}, {"crit", {"b64"}}},
       nullptr},
      {"b64 false, alg unprotected",
       {{"b64", false}},
       {{"alg", "HS256"}},
       {{"b64", false}, {"crit", {"b64"}}},
       {{"alg", "HS256"}}},
      {"b64 true is the default", {{"b64", true}}, {}, {{"alg", "HS256"}}, nullptr},
      {"a non-string typ skipped",
       {{"typ", 1}, {"cty", "x"}},
       {},
       {{"alg", "HS256"}, {"cty", "x"}},
       nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const jwt::jws_signer signer{"HS256", jwt::key(), keys.sign, r.protected_members,
                                 r.unprotected_members};
    // The same error code serves signing and verification. The assertion after signing ends the
    // whole test, later rows included, so verification starts from a clear code.
    std::error_code ec;
    const std::string text = jwt::sign_jws_json(content, std::vector<jwt::jws_signer>{signer},
                                                jwt::jws_json_form::flattened, ec);
    ASSERT_FALSE(ec) << ec.message();
    const json doc = json::parse(text);
    // With nothing to protect the member has to be absent altogether; an encoded empty object or
    // an empty string would fail here.
    if (r.expected_protected.is_null()) {
      EXPECT_FALSE(doc.contains("protected"));
    } else {
      // The protected header is compared as encoded bytes, because those bytes are what gets
      // signed. dump() writes no whitespace and nlohmann::json keeps its keys sorted, so the
      // signer must produce exactly that spelling.
      EXPECT_EQ(doc.at("protected"), b64url(r.expected_protected.dump()));
    }
    if (r.expected_header.is_null()) {
      EXPECT_FALSE(doc.contains("header"));
    } else {
      // This header travels as plain JSON outside the signature, so equality of values is enough
      // and the order of members does not count.
      EXPECT_EQ(doc.at("header"), r.expected_header);
    }
    // json::value() throws on anything but an object, and rows written with {} hold null, so
    // is_object() has to come first. Only the protected members are consulted: the row with "b64"
    // false and "alg" unprotected still expects the raw content as its payload.
    const bool unencoded =
        r.protected_members.is_object() && r.protected_members.value("b64", true) == false;
    EXPECT_EQ(doc.at("payload"), unencoded ? content : b64url(content));

    const jwt::jws_json_result got =
        jwt::verify_jws_json(text, ec, params::algorithms({"HS256"}), params::secret(keys.verify));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.payload, content);
    // This holds also for the rows whose "alg" is only in the unprotected header, so the result
    // must report the algorithm wherever the signer put it.
    EXPECT_EQ(got.header.algo(), jwt::algorithm::HS256);
  }
}

// compact_of is the compact form of a JSON entry: protected "." payload
// text "." signature.
std::string compact_of(const json& entry, const json& doc) {
  // A missing "protected" or "payload" becomes an empty segment, so a detached entry gives
  // "protected..signature", the usual detached compact form. A missing "signature" makes at()
  // throw instead. In the flattened form entry and doc are the same object.
  return entry.value("protected", std::string()) + "." + doc.value("payload", std::string()) + "." +
         entry.at("signature").get<std::string>();
}

// Every algorithm, b64 true and false, attached and detached, both forms:
// the JSON form verifies with and only with the content, its signature is
// the compact form's, and for the deterministic families it is byte for
// byte the one that sign_jws makes.
TEST(JwsJsonLayout, DetachedAndUnencodedAgreeWithTheCompactForm) {
  const jwt::algorithm_range rows = jwt::signing_algorithms();
  for (const jwt::algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    // An unsecured JWS carries no signature, so there would be nothing to compare or to reject.
    if (row->alg == jwt::algorithm::NONE) {
      continue;
    }
    const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row->alg);
    // These families give the same signature for the same key and input. ECDSA and RSASSA-PSS
    // signatures normally contain fresh randomness, so adding such a family here would make the
    // byte comparison at the end of the loop fail.
    const bool deterministic = row->family == jwt::alg_family::hmac ||
                               row->family == jwt::alg_family::rsa ||
                               row->family == jwt::alg_family::eddsa;
    for (const bool b64 : {true, false}) {
      for (const bool detached : {false, true}) {
        for (const jwt::jws_json_form form :
             {jwt::jws_json_form::flattened, jwt::jws_json_form::general}) {
          SCOPED_TRACE(std::string(row->name) + (b64 ? " b64" : " unencoded") +
                       (detached ? " detached" : " attached") +
                       (form == jwt::jws_json_form::general ? " general" : " flattened"));
          // The "kid" must match the one given to sign_jws below, since the two protected headers
          // have to be identical bytes for the signatures to agree.
          json prot = {{"kid", "k1"}};
          if (!b64) {
            prot["b64"] = false;
          }
          // "x-unsigned" is in the JSON text but not in the compact form rebuilt from it. That the
          // compact form still verifies shows that unprotected members stay out of the signing
          // input.
          const std::vector<jwt::jws_signer> signers = {
              {row->name, jwt::key(), keys.sign, prot, {{"x-unsigned", 1}}}};
          std::error_code ec;
          const std::string text =
              jwt::sign_jws_json(content, signers, jwt::jws_json_options{form, detached}, ec);
          ASSERT_FALSE(ec) << ec.message();
          const json doc = json::parse(text);
          EXPECT_EQ(doc.contains("payload"), !detached);
          // Both branches are lvalues of const json, so this binds to a part of doc without a copy
          // and is valid as long as doc is.
          const json& entry =
              form == jwt::jws_json_form::general ? doc.at("signatures").at(0) : doc;

          // The detached content is handed over only when the text lacks its payload; an attached
          // text has to verify on its own.
          const auto verify = [&](const std::string& with, std::error_code& code) {
            return detached ? jwt::verify_jws_json(with, code, params::algorithms({row->name}),
                                                   params::secret(keys.verify),
                                                   params::detached_payload(content))
                            : jwt::verify_jws_json(with, code, params::algorithms({row->name}),
                                                   params::secret(keys.verify));
          };
          EXPECT_EQ(verify(text, ec).payload, content);
          ASSERT_FALSE(ec) << ec.message();
          // Without the content the verifier must say that it is missing, and with a single space
          // added to it the signature must fail. The two errors are kept apart so that a caller
          // can tell an omission from altered content.
          if (detached) {
            jwt::verify_jws_json(text, ec, params::algorithms({row->name}),
                                 params::secret(keys.verify));
            EXPECT_EQ(ec, jwt::DecodeErrc::DetachedPayloadMissing);
            jwt::verify_jws_json(text, ec, params::algorithms({row->name}),
                                 params::secret(keys.verify),
                                 params::detached_payload(content + " "));
            EXPECT_EQ(ec, jwt::condition::signature_invalid);
          }

          const std::string compact = compact_of(entry, doc);
          // In the detached case ec still holds the signature failure provoked above, so the
          // assertion that follows also requires verify_jws to clear the code on success.
          const jwt::jws token =
              detached
                  ? jwt::verify_jws(compact, ec, params::algorithms({row->name}),
                                    params::secret(keys.verify), params::detached_payload(content))
                  : jwt::verify_jws(compact, ec, params::algorithms({row->name}),
                                    params::secret(keys.verify));
          ASSERT_FALSE(ec) << ec.message() << " " << compact;
          EXPECT_EQ(token.payload, content);
          if (deterministic) {
            EXPECT_EQ(jwt::sign_jws(content, params::algorithm(row->name),
                                    params::secret(keys.sign), params::headers(json{{"kid", "k1"}}),
                                    params::b64(b64), params::detached(detached)),
                      compact);
          }
        }
      }
    }
  }
}

// A raw payload that is not valid UTF-8 cannot be a JSON string; detached,
// it needs none.
TEST(JwsJsonLayout, UnencodedBinaryContentOnlyDetached) {
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(jwt::algorithm::HS256);
  // The length is explicit because a plain C string would end at the NUL after 7 bytes; the 12
  // count both the NUL and " end". The byte 0xff never occurs in valid UTF-8.
  const std::string binary("\xff\xfe nul \0 end", 12);
  // "b64" false is essential here: base64url would turn the same bytes into ASCII, which fits any
  // JSON string.
  const std::vector<jwt::jws_signer> signers = {
      {"HS256", jwt::key(), keys.sign, {{"b64", false}}, {}}};
  std::error_code ec;
  EXPECT_EQ(jwt::sign_jws_json(binary, signers, jwt::jws_json_form::flattened, ec), "");
  EXPECT_EQ(ec, jwt::AlgorithmErrc::SigningErr);
  // Only the detached flag differs from the refused call, so success here shows that the placement
  // of the payload was the obstacle and not the signing of such bytes.
  const std::string text =
      jwt::sign_jws_json(binary, signers, {jwt::jws_json_form::flattened, true}, ec);
  ASSERT_FALSE(ec) << ec.message();
  const jwt::jws_json_result got =
      jwt::verify_jws_json(text, ec, params::algorithms({"HS256"}), params::secret(keys.verify),
                           params::detached_payload(binary));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.payload, binary);
}

// A text spelled otherwise than a signer writes it (whitespace, escapes,
// members of other names, non-ASCII) reads as the plain one does, and a
// repeated or misplaced member is refused in every spelling.
TEST(JwsJsonLayout, SpellingsOfOneTextReadAlike) {
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(jwt::algorithm::HS256);
  // The second signer is also the only one of the flattened text, so in both texts the last header
  // is exactly {"kid":"v"}, which the edits below search for. The doubled backslash puts a literal
  // backslash followed by u00fc into the value, which must not be read as an escape.
  const std::vector<jwt::jws_signer> signers = {
      {"HS256", jwt::key(), keys.sign, {{"cty", "p"}}, {{"kid", "u"}, {"x", {1, "\\u00fc"}}}},
      {"HS256", jwt::key(), keys.sign, json::object(), {{"kid", "v"}}}};
  const std::string flat = jwt::sign_jws_json(content, std::vector<jwt::jws_signer>{signers[1]},
                                              jwt::jws_json_form::flattened);
  const std::string general = jwt::sign_jws_json(content, signers, jwt::jws_json_form::general);
  // Only the first occurrence changes, so replacing "{" edits the outermost brace. If the pattern
  // is absent, find() returns npos and replace() throws, so a row cannot quietly test the unedited
  // text.
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // The header of the last signature nested to `levels` in the whole text
  // (the top-level object is 1; the flattened header 2, the general 4).
  const auto nested = [&](const std::string& text, std::size_t header_level, std::size_t levels) {
    // For 256 levels the flattened text gets 254 arrays and the general one 252. levels must not
    // be below header_level, or the unsigned subtraction wraps.
    const std::size_t arrays = levels - header_level;
    return replaced(text, "{\"kid\":\"v\"}",
                    "{\"kid\":\"v\",\"d\":" + std::string(arrays, '[') + std::string(arrays, ']') +
                        "}");
  };
  const std::size_t most = 256; // the nesting bound of received JSON
  struct row {
    const char* name;
    std::string text;
    std::error_code expected;
  };
  const row rows[] = {
      {"flattened", flat, {}},
      {"flattened nested to the bound", nested(flat, 2, most), {}},
      {"flattened nested past it", nested(flat, 2, most + 1), jwt::DecodeErrc::JsonParseFailed},
      {"general nested to the bound", nested(general, 4, most), {}},
      {"general nested past it", nested(general, 4, most + 1), jwt::DecodeErrc::JsonParseFailed},
      {"general", general, {}},
      {"indented", json::parse(general).dump(2), {}},
      {"space around every token", replaced(replaced(flat, "{", " \n{\t "), ":", " :\r\n"), {}},
      {"a name escaped", replaced(flat, "\"payload\"", "\"\\u0070ayload\""), {}},
      {"a signature escaped", replaced(general, "\"signature\":\"", "\"signature\":\"\\u0041"),
       jwt::VerificationErrc::InvalidSignature},
      {"another member", replaced(flat, "{", "{\"x-note\":[1,{\"a\":null}],"), {}},
      {"a non-ASCII member", replaced(general, "{", "{\"n\":\"\xc3\xbc\","), {}},
      {"payload twice", replaced(flat, "{", "{\"payload\":\"eA\","),
       jwt::DecodeErrc::JsonParseFailed},
      {"signature twice", replaced(flat, "{", "{\"signature\":\"eA\","),
       jwt::DecodeErrc::JsonParseFailed},
      {"header twice", replaced(flat, "{", "{\"header\":{},"), jwt::DecodeErrc::JsonParseFailed},
      {"signatures beside a signature", replaced(general, "{", "{\"signature\":\"eA\","),
       jwt::DecodeErrc::SignatureFormatError},
      {"header an array", replaced(flat, "\"header\":{\"kid\":\"v\"}", "\"header\":[]"),
       jwt::DecodeErrc::SignatureFormatError},
      {"unclosed header", replaced(flat, "\"header\":{\"kid\":\"v\"}", "\"header\":{\"kid\":\"v\""),
       jwt::DecodeErrc::JsonParseFailed},
      {"text after the object", flat + " {}", jwt::DecodeErrc::JsonParseFailed},
      {"a control byte in a string", replaced(flat, "\"kid\":\"v", "\"kid\":\"\x01v"),
       jwt::DecodeErrc::JsonParseFailed},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    // all_signatures asks for both signatures of a general text to hold, so the row that spoils
    // only the first one has to fail although the second is intact.
    const jwt::jws_json_result got =
        jwt::verify_jws_json(r.text, ec, params::algorithms({"HS256"}), params::secret(keys.verify),
                             params::all_signatures(true));
    EXPECT_EQ(ec, r.expected) << ec.message() << "\n" << r.text;
    if (!r.expected) {
      EXPECT_EQ(got.payload, content);
      // The general text has "u" in its first header and "v" in its second, so the result is
      // expected to carry the header of the last signature.
      EXPECT_EQ(got.unprotected_header.at("kid"), "v");
    }
  }
}

} // namespace

// jwt::sign_jws_json and jwt::verify_jws_json: round trips of both forms
// over every algorithm of the table, with signatures spread over several
// keys; the refusals of the order of checks as a table of altered texts;
// the one-of and all-of policies.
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
using jwt::DecodeErrc;
using jwt_test::b64url;
using nlohmann::json;

constexpr char binary[] = "nul \0 then invalid UTF-8 \xff\xfe and a . dot";
const std::string payload(binary, sizeof binary - 1);

jwt::jws_signer signer_for(const jwt::algorithm_info& row, json unprotected = json::object()) {
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row.alg);
  return jwt::jws_signer{
      row.name, jwt::key(), keys.sign, {{"kid", row.name}}, std::move(unprotected)};
}

// Every algorithm, flattened and as the last of a general JWS behind an
// HS256 signature that the verifier has no key for: both verify with that
// algorithm's key alone and give the payload, the index and the headers.
TEST(JwsJson, RoundTripsEveryAlgorithmInBothForms) {
  const jwt::algorithm_range rows = jwt::signing_algorithms();
  const jwt::algorithm_info& hs256 = *jwt::algorithm_row(jwt::algorithm::HS256);
  for (const jwt::algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if (row->alg == jwt::algorithm::NONE) {
      continue;
    }
    SCOPED_TRACE(row->name);
    const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row->alg);
    for (const jwt::jws_json_form form :
         {jwt::jws_json_form::flattened, jwt::jws_json_form::general}) {
      std::vector<jwt::jws_signer> signers;
      if (form == jwt::jws_json_form::general) {
        signers.push_back(signer_for(hs256));
      }
      signers.push_back(signer_for(*row, {{"x-note", "unsigned"}}));
      std::error_code ec;
      const std::string text = jwt::sign_jws_json(payload, signers, form, ec);
      ASSERT_FALSE(ec) << ec.message();
      const json doc = json::parse(text);
      EXPECT_EQ(doc.at("payload"), b64url(payload));
      EXPECT_EQ(doc.contains("signatures"), form == jwt::jws_json_form::general);

      const std::string other = row->alg == jwt::algorithm::HS256 ? "" : "HS256";
      const jwt::jws_json_result got =
          jwt::verify_jws_json(text, ec, params::algorithms({std::string(row->name), other}),
                               params::secret(keys.verify));
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(got.payload, payload);
      const std::size_t expected_index =
          form == jwt::jws_json_form::general && row->alg != jwt::algorithm::HS256 ? 1 : 0;
      EXPECT_EQ(got.index, expected_index);
      if (expected_index == 1 || form == jwt::jws_json_form::flattened) {
        EXPECT_EQ(got.header.algo(), row->alg);
        EXPECT_EQ(got.protected_header, (json{{"alg", row->name}, {"kid", row->name}}));
        EXPECT_EQ(got.unprotected_header, (json{{"x-note", "unsigned"}}));
        EXPECT_EQ(got.header.get_header_value<std::string>("x-note"), "unsigned");
      }

      // The payload changed fails every signature.
      json altered = doc;
      altered["payload"] = b64url("another payload");
      jwt::verify_jws_json(altered.dump(), ec, params::algorithms({row->name}),
                           params::secret(keys.verify));
      EXPECT_EQ(ec, jwt::condition::signature_invalid) << ec.message();
      // Detached: the payload member left out, the content given.
      altered.erase("payload");
      const jwt::jws_json_result detached =
          jwt::verify_jws_json(altered.dump(), ec, params::algorithms({row->name}),
                               params::secret(keys.verify), params::detached_payload(payload));
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(detached.payload, payload);
    }
  }
}

TEST(JwsJson, SigningRefusals) {
  const jwt::algorithm_info& hs = *jwt::algorithm_row(jwt::algorithm::HS256);
  const jwt::jws_signer good = signer_for(hs);
  jwt::jws_signer overlap = good;
  overlap.unprotected_members = {{"kid", "again"}};
  jwt::jws_signer not_object = good;
  not_object.unprotected_members = json::array();
  jwt::jws_signer none = good;
  none.algorithm = "none";
  jwt::jws_signer unknown = good;
  unknown.algorithm = "XS256";
  jwt::jws_signer no_key = good;
  no_key.secret.clear();
  jwt::jws_signer unencoded = good;
  unencoded.protected_members = {{"b64", false}};
  jwt::jws_signer b64_text = good;
  b64_text.protected_members = {{"b64", "false"}};
  jwt::jws_signer b64_unprotected = good;
  b64_unprotected.unprotected_members = {{"b64", false}};
  jwt::jws_signer other_alg_unprotected = good;
  other_alg_unprotected.unprotected_members = {{"alg", "HS384"}};
  jwt::jws_signer encoded_explicitly = good;
  encoded_explicitly.protected_members = {{"b64", true}};
  struct row {
    const char* name;
    std::vector<jwt::jws_signer> signers;
    jwt::jws_json_form form;
    std::error_code expected;
  };
  const row rows[] = {
      {"no signer", {}, jwt::jws_json_form::general, jwt::AlgorithmErrc::SigningErr},
      {"flattened with two",
       {good, good},
       jwt::jws_json_form::flattened,
       jwt::AlgorithmErrc::SigningErr},
      {"101 signers", std::vector<jwt::jws_signer>(101, good), jwt::jws_json_form::general,
       jwt::AlgorithmErrc::SigningErr},
      {"overlapping names",
       {overlap},
       jwt::jws_json_form::flattened,
       jwt::AlgorithmErrc::SigningErr},
      {"members not an object",
       {not_object},
       jwt::jws_json_form::flattened,
       jwt::AlgorithmErrc::SigningErr},
      {"none", {good, none}, jwt::jws_json_form::general, jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {"unknown algorithm",
       {unknown},
       jwt::jws_json_form::general,
       jwt::AlgorithmErrc::UnsupportedAlgorithm},
      {"no key", {no_key}, jwt::jws_json_form::general, jwt::AlgorithmErrc::KeyNotFoundErr},
      {"b64 a string", {b64_text}, jwt::jws_json_form::general, jwt::AlgorithmErrc::SigningErr},
      {"b64 false beside b64 absent",
       {unencoded, good},
       jwt::jws_json_form::general,
       jwt::AlgorithmErrc::SigningErr},
      {"b64 true beside b64 false",
       {encoded_explicitly, unencoded},
       jwt::jws_json_form::general,
       jwt::AlgorithmErrc::SigningErr},
      {"b64 unprotected",
       {b64_unprotected},
       jwt::jws_json_form::flattened,
       jwt::AlgorithmErrc::SigningErr},
      {"another alg unprotected",
       {other_alg_unprotected},
       jwt::jws_json_form::flattened,
       jwt::AlgorithmErrc::SigningErr},
      {"b64 false over invalid UTF-8",
       {unencoded},
       jwt::jws_json_form::flattened,
       jwt::AlgorithmErrc::SigningErr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    EXPECT_EQ(jwt::sign_jws_json(payload, r.signers, r.form, ec), "");
    EXPECT_EQ(ec, r.expected) << ec.message();
    EXPECT_THROW(jwt::sign_jws_json(payload, r.signers, r.form), jwt::SigningError);
  }
  // Members given as {} (null) are none.
  const jwt::jws_signer braces{"HS256", jwt::key(), good.secret, {}, {}};
  EXPECT_EQ(json::parse(jwt::sign_jws_json(payload, std::vector<jwt::jws_signer>{braces},
                                           jwt::jws_json_form::flattened))
                .at("protected"),
            b64url(R"({"alg":"HS256"})"));
  // "alg" and "crit" given as protected members, and "crit" as an
  // unprotected one, are skipped.
  jwt::jws_signer skipped = good;
  skipped.protected_members = {{"alg", "RS256"}, {"crit", {"exp"}}};
  skipped.unprotected_members = {{"crit", {"exp"}}};
  const json doc = json::parse(jwt::sign_jws_json(payload, std::vector<jwt::jws_signer>{skipped},
                                                  jwt::jws_json_form::flattened));
  EXPECT_EQ(doc.at("protected"), b64url(R"({"alg":"HS256"})"));
  EXPECT_FALSE(doc.contains("header"));
}

// A flattened HS256 JWS, altered one way per row, and the code each gets.
TEST(JwsJson, MalformedTextsAreRefusedWithTheirCodes) {
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(jwt::algorithm::HS256);
  const jwt::jws_signer hs{"HS256", jwt::key(), keys.sign, json::object(), {{"kid", "k"}}};
  const json flat = json::parse(
      jwt::sign_jws_json(payload, std::vector<jwt::jws_signer>{hs}, jwt::jws_json_form::flattened));
  const json general = json::parse(jwt::sign_jws_json(payload, std::vector<jwt::jws_signer>{hs, hs},
                                                      jwt::jws_json_form::general));
  const std::string prot = flat.at("protected");
  const std::string sig = flat.at("signature");
  const auto with = [&flat](const char* name, json value) {
    json doc = flat;
    doc[name] = std::move(value);
    return doc.dump();
  };
  const auto without = [&flat](const char* name) {
    json doc = flat;
    doc.erase(name);
    return doc.dump();
  };
  const auto protect = [](const std::string& header_json) { return b64url(header_json); };
  std::string many = R"({"payload":"eA","signatures":[)";
  for (int i = 0; i < 100000; ++i) {
    many += i == 0 ? "" : ",";
    many += R"({"protected":"eyJhbGciOiJIUzI1NiJ9","signature":"AA"})";
  }
  many += "]}";
  json hundred_and_one = general;
  hundred_and_one["signatures"] = json::array();
  for (int i = 0; i < 101; ++i) {
    hundred_and_one["signatures"].push_back(general["signatures"][0]);
  }
  std::string wide = R"({"payload":"eA","signature":"AA","header":{)";
  for (int i = 0; i < 100000; ++i) {
    wide += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":0";
  }
  wide += R"(,"m0":1}})";
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  json general_with_flat = general;
  general_with_flat["signature"] = sig;
  json empty_list = general;
  empty_list["signatures"] = json::array();
  json entry_not_object = general;
  entry_not_object["signatures"][1] = "x";
  json entry_without_headers = general;
  entry_without_headers["signatures"][1] = {{"signature", sig}};
  // The same signer with "b64": false, and texts made of it.
  const jwt::jws_signer hs_raw{"HS256", jwt::key(), keys.sign, {{"b64", false}}, {{"kid", "k"}}};
  const json raw = json::parse(jwt::sign_jws_json("$.02 raw", std::vector<jwt::jws_signer>{hs_raw},
                                                  jwt::jws_json_form::flattened));
  const auto raw_with = [&raw](const char* name, json value) {
    json doc = raw;
    doc[name] = std::move(value);
    return doc.dump();
  };
  json b64_mixed = general;
  b64_mixed["signatures"][1]["protected"] = raw.at("protected");
  json b64_crit_only = flat;
  b64_crit_only["protected"] = protect(R"({"alg":"HS256","crit":["b64"]})");
  b64_crit_only["header"] = {{"b64", false}};

  struct row {
    const char* name;
    std::string text;
    std::error_code expected;
  };
  const row rows[] = {
      {"not JSON", "{\"payload\":", DecodeErrc::JsonParseFailed},
      {"compact text", "a.b.c", DecodeErrc::JsonParseFailed},
      {"nested 300 deep", deep, DecodeErrc::JsonParseFailed},
      {"deep unprotected header",
       with("header",
            json::parse(R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}")),
       DecodeErrc::JsonParseFailed},
      {"duplicate top-level name",
       R"({"payload":"eA","payload":"eA","protected":")" + prot + R"(","signature":")" + sig +
           "\"}",
       DecodeErrc::JsonParseFailed},
      {"duplicate name in the protected header",
       with("protected", protect(R"({"alg":"HS256","kid":"a","kid":"b"})")),
       DecodeErrc::JsonParseFailed},
      {"100000 header members, the last repeated", wide, DecodeErrc::JsonParseFailed},
      {"an array", "[]", DecodeErrc::SignatureFormatError},
      {"no signature", without("signature"), DecodeErrc::SignatureFormatError},
      {"empty signature", with("signature", ""), DecodeErrc::SignatureFormatError},
      {"signature a number", with("signature", 1), DecodeErrc::SignatureFormatError},
      {"protected an object", with("protected", json::object()), DecodeErrc::SignatureFormatError},
      {"header a string", with("header", "kid"), DecodeErrc::SignatureFormatError},
      {"payload a number", with("payload", 7), DecodeErrc::SignatureFormatError},
      {"no header at all",
       [&] {
         json d = flat;
         d.erase("protected");
         d.erase("header");
         return d.dump();
       }(),
       DecodeErrc::SignatureFormatError},
      {"signatures beside signature", general_with_flat.dump(), DecodeErrc::SignatureFormatError},
      {"empty signatures", empty_list.dump(), DecodeErrc::SignatureFormatError},
      {"signatures an object", with("signatures", json::object()),
       DecodeErrc::SignatureFormatError},
      {"entry not an object", entry_not_object.dump(), DecodeErrc::SignatureFormatError},
      {"entry without headers", entry_without_headers.dump(), DecodeErrc::SignatureFormatError},
      {"101 signatures", hundred_and_one.dump(), DecodeErrc::SignatureFormatError},
      {"100000 signatures", many, DecodeErrc::SignatureFormatError},
      {"name in both headers", with("header", {{"alg", "HS256"}}),
       DecodeErrc::SignatureFormatError},
      {"crit unprotected", with("header", {{"kid", "k"}, {"crit", {"exp"}}, {"exp", 1}}),
       DecodeErrc::CritHeaderInvalid},
      {"deep protected header",
       with("protected", protect(R"({"alg":"HS256","x":)" + std::string(300, '[') +
                                 std::string(300, ']') + "}")),
       DecodeErrc::JsonParseFailed},
      {"b64 false over the encoded payload",
       with("protected", protect(R"({"alg":"HS256","b64":false,"crit":["b64"]})")),
       jwt::VerificationErrc::InvalidSignature},
      {"b64 outside crit", with("protected", protect(R"({"alg":"HS256","b64":false})")),
       DecodeErrc::CritHeaderInvalid},
      {"b64 a string",
       with("protected", protect(R"({"alg":"HS256","b64":"false","crit":["b64"]})")),
       DecodeErrc::CritHeaderInvalid},
      {"b64 unprotected", with("header", {{"kid", "k"}, {"b64", false}}),
       DecodeErrc::CritHeaderInvalid},
      {"b64 unprotected, crit protected", b64_crit_only.dump(), DecodeErrc::CritHeaderInvalid},
      {"b64 differs between signatures", b64_mixed.dump(), DecodeErrc::SignatureFormatError},
      {"unencoded payload a number", raw_with("payload", 2), DecodeErrc::SignatureFormatError},
      {"unencoded payload an object", raw_with("payload", {{"a", "$.02 raw"}}),
       DecodeErrc::SignatureFormatError},
      {"unencoded payload empty", raw_with("payload", ""), DecodeErrc::DetachedPayloadMissing},
      {"unencoded payload altered", raw_with("payload", "$.03 raw"),
       jwt::VerificationErrc::InvalidSignature},
      {"unencoded payload encoded", raw_with("payload", b64url("$.02 raw")),
       jwt::VerificationErrc::InvalidSignature},
      {"unknown crit", with("protected", protect(R"({"alg":"HS256","crit":["x"],"x":1})")),
       DecodeErrc::CritHeaderUnsupported},
      {"protected padded", with("protected", prot + "="), DecodeErrc::SegmentNotCanonical},
      {"signature padded", with("signature", sig + "="), DecodeErrc::SegmentNotCanonical},
      {"protected not an object", with("protected", protect("[1]")),
       DecodeErrc::AlgorithmHeaderMissing},
      {"no alg", with("protected", protect(R"({"typ":"x"})")), DecodeErrc::AlgorithmHeaderMissing},
      {"unknown alg", with("protected", protect(R"({"alg":"XS256"})")),
       DecodeErrc::UnsupportedAlgorithm},
      {"no payload", without("payload"), DecodeErrc::DetachedPayloadMissing},
      {"alg none", with("protected", protect(R"({"alg":"none"})")),
       jwt::VerificationErrc::InvalidAlgorithm},
      {"signature altered", with("signature", "AAAA"), jwt::VerificationErrc::InvalidSignature},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    jwt::verify_jws_json(r.text, ec, params::algorithms({"HS256"}), params::secret(keys.verify));
    EXPECT_EQ(ec, r.expected) << ec.message();
    EXPECT_ANY_THROW(
        jwt::verify_jws_json(r.text, params::algorithms({"HS256"}), params::secret(keys.verify)));
  }

  std::error_code ec;
  const jwt::jws_json_result got = jwt::verify_jws_json(
      raw.dump(), ec, params::algorithms({"HS256"}), params::secret(keys.verify));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.payload, "$.02 raw");
  for (const json& doc : {flat, raw}) {
    jwt::verify_jws_json(doc.dump(), ec, params::algorithms({"HS256"}), params::secret(keys.verify),
                         params::detached_payload(payload));
    EXPECT_EQ(ec, DecodeErrc::DetachedPayloadConflict);
  }
  jwt::verify_jws_json(flat.dump(), ec, params::algorithms(std::vector<std::string>{}),
                       params::secret(keys.verify));
  EXPECT_EQ(ec, DecodeErrc::EmptyAlgorithmList);
  jwt::verify_jws_json(flat.dump(), ec, params::algorithms({"HS256"}), params::max_size(10),
                       params::secret(keys.verify));
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);
  jwt::verify_jws_json(flat.dump(), ec, params::algorithms({"HS256"}), params::typ({"x"}),
                       params::secret(keys.verify));
  EXPECT_EQ(ec, DecodeErrc::TypeHeaderMissing);
}

// One signature that verifies is enough; all_signatures(true) wants each.
TEST(JwsJson, OneOrAllSignaturesPolicy) {
  const jwt_test::algorithm_keys hs = jwt_test::fixture_keys(jwt::algorithm::HS256);
  const jwt_test::algorithm_keys es = jwt_test::fixture_keys(jwt::algorithm::ES256);
  const std::vector<jwt::jws_signer> signers = {
      {"ES256", jwt::key(), es.sign, {{"kid", "e"}}, json::object()},
      {"HS256", jwt::key(), hs.sign, json::object(), {{"kid", "h"}}},
  };
  const std::string text = jwt::sign_jws_json(payload, signers, jwt::jws_json_form::general);
  std::error_code ec;
  jwt::jws_json_result got = jwt::verify_jws_json(text, ec, params::algorithms({"ES256", "HS256"}),
                                                  params::secret(hs.verify));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.index, 1u);
  EXPECT_EQ(got.unprotected_header, (json{{"kid", "h"}}));

  jwt::verify_jws_json(text, ec, params::algorithms({"ES256", "HS256"}), params::secret(hs.verify),
                       params::all_signatures(true));
  EXPECT_TRUE(ec) << "the ES256 signature cannot verify under the HMAC secret";
  jwt::verify_jws_json(text, ec, params::algorithms({"HS256"}), params::secret(hs.verify),
                       params::all_signatures(true));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidAlgorithm);

  // Each signature under its own key, chosen by "kid" from either header.
  const jwt::key e_key = jwt::key::public_pem(es.verify, ec);
  ASSERT_FALSE(ec) << ec.message();
  const jwt::key h_key = jwt::key::secret(hs.verify);
  const auto resolver = [&](const jwt::jwt_header& header) {
    return header.get_header_value<std::string>("kid") == "e" ? e_key : h_key;
  };
  got = jwt::verify_jws_json(text, ec, params::algorithms({"ES256", "HS256"}),
                             params::key_resolver(resolver), params::all_signatures(true));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.index, 1u);
  got =
      jwt::verify_jws_json(text, ec, params::algorithms({"ES256"}), params::key_resolver(resolver));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.index, 0u);
  EXPECT_EQ(got.header.get_header_value<std::string>("kid"), "e");
}

} // namespace

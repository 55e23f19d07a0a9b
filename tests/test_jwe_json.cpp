// jwt::encrypt_json and jwt::decrypt_json: both forms round trip for every
// key management algorithm; several recipients, each opened by its own key;
// where the members stand; the shared unprotected header and the aad; the
// refusals of encrypt_json as a table.
#include <jwt/jwe_json.hpp>

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/jwe_json_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::JweErrc;
using jwt_test::b64url_decode;
using nlohmann::json;

constexpr char binary[] = "nul \0 then invalid UTF-8 \xff\xfe and a . dot";
const std::string content(binary, sizeof binary - 1);

// Every key management algorithm (content encryptions taken in turn, so
// each appears), flattened and general: the recipient's key opens it, and
// the result names the algorithms, recipient 0 and the protected header
// that holds "alg" (the one recipient's members stand there).
TEST(JweJson, RoundTripsEveryKeyManagementInBothForms) {
  const auto encs = jwt::content_encryption_algorithms();
  std::size_t turn = 0;
  for (const jwt::key_management_info& row : jwt::key_management_algorithms()) {
    const jwt::content_encryption_info& enc = encs.begin()[turn++ % encs.size()];
    SCOPED_TRACE(std::string(row.name) + " " + enc.name);
    const jwt_test::jwe_keys keys = jwt_test::jwe_fixture_keys(row, enc);
    for (const jwt::jwe_json_form form :
         {jwt::jwe_json_form::flattened, jwt::jwe_json_form::general}) {
      const std::vector<jwt::jwe_recipient> to = {{keys.encrypt, row.name, {{"kid", "r0"}}}};
      std::error_code ec;
      const std::string text = jwt::encrypt_json(
          content, to, ec, form, params::content_encryption(enc.name), params::pbes2_count(1000));
      ASSERT_FALSE(ec) << ec.message();
      const json doc = json::parse(text);
      EXPECT_EQ(doc.contains("recipients"), form == jwt::jwe_json_form::general);
      const jwt::jwe got = jwt::decrypt_json(text, ec, params::key(keys.decrypt),
                                             params::key_managements({row.name}));
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(got.plaintext(), content);
      EXPECT_EQ(got.alg(), row.alg);
      EXPECT_EQ(got.enc(), enc.enc);
      EXPECT_EQ(got.recipient(), 0u);
      EXPECT_EQ(got.header().at("alg"), row.name);
      EXPECT_EQ(got.header().at("enc"), enc.name);
      EXPECT_EQ(got.recipient_header(), json({{"kid", "r0"}}));
      EXPECT_TRUE(got.shared_unprotected().is_null());
      EXPECT_EQ(got.aad(), "");
    }
  }
}

// One content for eight recipients (P-521, X25519 and X448 among them): each recipient's key alone
// opens it and is told apart by recipient(); "alg" and the key
// management's members stand in each recipient's header, "enc" in the
// protected one.
TEST(JweJson, SeveralRecipientsEachOpenedByItsOwnKey) {
  const jwt::content_encryption_info& enc =
      *jwt::content_encryption_row(jwt::content_encryption::A128CBC_HS256);
  const jwt::key_management algs[] = {jwt::key_management::A128KW,
                                      jwt::key_management::RSA_OAEP_256,
                                      jwt::key_management::ECDH_ES_A256KW,
                                      jwt::key_management::A256GCMKW,
                                      jwt::key_management::PBES2_HS256_A128KW,
                                      jwt::key_management::RSA_OAEP,
                                      jwt::key_management::ECDH_ES_A128KW,
                                      jwt::key_management::ECDH_ES_A256KW};
  std::vector<jwt::jwe_recipient> to;
  std::vector<jwt::key> openers;
  for (const jwt::key_management alg : algs) {
    const jwt::key_management_info& row = *jwt::key_management_row(alg);
    const jwt_test::jwe_keys keys = jwt_test::jwe_fixture_keys(row, enc, to.size());
    to.push_back({keys.encrypt, row.name, {{"kid", "r" + std::to_string(to.size())}}});
    openers.push_back(keys.decrypt);
  }
  std::error_code ec;
  const std::string text = jwt::encrypt_json(content, to, ec, params::content_encryption(enc.name),
                                             params::pbes2_count(1000));
  ASSERT_FALSE(ec) << ec.message();
  const json doc = json::parse(text);
  EXPECT_EQ(json::parse(b64url_decode(doc.at("protected").get<std::string>())),
            json({{"enc", enc.name}}));
  ASSERT_EQ(doc.at("recipients").size(), to.size());
  for (std::size_t i = 0; i < to.size(); ++i) {
    SCOPED_TRACE(to[i].key_management);
    const json& header = doc["recipients"][i].at("header");
    EXPECT_EQ(header.at("alg"), to[i].key_management);
    EXPECT_EQ(header.at("kid"), "r" + std::to_string(i));
    const jwt::jwe got =
        jwt::decrypt_json(text, ec, params::key(openers[i]),
                          params::key_managements({jwt::string_view(to[i].key_management)}));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.plaintext(), content);
    EXPECT_EQ(got.recipient(), i);
    EXPECT_EQ(got.alg(), algs[i]);
    EXPECT_EQ(got.recipient_header(), header);
  }
}

// A key resolver is asked for each recipient's key with that recipient's
// joined header, in order, until a key opens: here the second of three.
// A recipient whose key does not unwrap is passed over as well, and a key
// set chooses by each recipient's "kid".
TEST(JweJson, ResolverIsAskedPerRecipient) {
  const std::vector<jwt::jwe_recipient> to = {
      {jwt::key::secret(std::string(32, 'a')), "A256KW", {{"kid", "a"}}},
      {jwt::key::secret(std::string(32, 'b')), "A256KW", {{"kid", "b"}}},
      {jwt::key::secret(std::string(32, 'c')), "A256KW", {{"kid", "c"}}}};
  std::error_code ec;
  const std::string text =
      jwt::encrypt_json(content, to, ec, params::content_encryption("A128GCM"));
  ASSERT_FALSE(ec) << ec.message();
  std::vector<std::string> seen;
  const jwt::jwe got = jwt::decrypt_json(
      text, ec, params::key_resolver([&seen](const jwt::jwt_header& h) {
        seen.push_back(h.get_header_value<std::string>("kid"));
        return seen.back() == "b" ? jwt::key::secret(std::string(32, 'b')) : jwt::key();
      }));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.recipient(), 1u);
  EXPECT_EQ(got.plaintext(), content);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  // One key for all: the first two recipients' keys do not unwrap under it,
  // the third's does.
  const jwt::jwe third = jwt::decrypt_json(text, ec, params::key(to[2].key));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(third.recipient(), 2u);
  // A key set chooses by each recipient's "kid": one holding only "c".
  jwt::key_set::read_options secrets;
  secrets.allow_secrets = true;
  const jwt::key_set set = jwt::key_set::from_jwks(
      json({{"keys",
             {{{"kty", "oct"}, {"kid", "c"}, {"k", jwt_test::b64url(std::string(32, 'c'))}}}}})
          .dump(),
      ec, secrets);
  ASSERT_FALSE(ec) << ec.message();
  const jwt::jwe by_kid = jwt::decrypt_json(text, ec, params::keys(set));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(by_kid.recipient(), 2u);
}

// The shared unprotected header and the aad reach the result; the aad is
// authenticated (altering it is refused, see test_jwe_json_refusals.cpp),
// and an empty aad is written as an empty member.
TEST(JweJson, CarriesTheSharedHeaderAndTheAad) {
  const std::vector<jwt::jwe_recipient> to = {
      {jwt::key::secret(std::string(32, 'k')), "A256KW", {{"kid", "k"}}},
      {jwt::key::secret(std::string(16, 'l')), "A128KW", nullptr}};
  const json shared = {{"jku", "https://example.com/keys"}, {"x-n", 1}};
  for (const std::string& extra : {std::string("aad \0 bytes", 11), std::string()}) {
    std::error_code ec;
    const std::string text = jwt::encrypt_json(
        content, to, ec, params::content_encryption("A256GCM"), params::unprotected(shared),
        params::aad(extra), params::headers({{"cty", "text/plain"}}));
    ASSERT_FALSE(ec) << ec.message();
    const json doc = json::parse(text);
    EXPECT_EQ(doc.at("aad"), jwt_test::b64url(extra));
    EXPECT_EQ(doc.at("unprotected"), shared);
    EXPECT_EQ(doc["recipients"][1].at("header"), json({{"alg", "A128KW"}}));
    const jwt::jwe got =
        jwt::decrypt_json(text, ec, params::key(jwt::key::secret(std::string(16, 'l'))));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.recipient(), 1u);
    EXPECT_EQ(got.aad(), extra);
    EXPECT_EQ(got.shared_unprotected(), shared);
    EXPECT_EQ(got.header(), json({{"cty", "text/plain"}, {"enc", "A256GCM"}}));
  }
}

// Where "alg", its key management's members and "enc" stand with one
// recipient: in the protected header by default (the compact header's
// member order), beside a caller's "alg" otherwise; a protected header with
// no members is no "protected" member.
TEST(JweJson, PlacesTheAlgorithmMembersBesideAlg) {
  const jwt::key kek = jwt::key::secret(std::string(16, 'g'));
  struct row {
    const char* name;
    json header;
    json shared;
    const char* protected_text; // "" for none
    const char* alg_in;         // "header", "unprotected" or ""
  };
  const row rows[] = {
      {"default", json::object(), nullptr,
       R"({"alg":"A128GCMKW","kid":"k1","tag":"*","iv":"*","enc":"A128GCM"})", ""},
      {"alg in the recipient header",
       {{"alg", "A128GCMKW"}},
       nullptr,
       R"({"kid":"k1","enc":"A128GCM"})",
       "header"},
      {"alg in the shared header",
       json::object(),
       {{"alg", "A128GCMKW"}},
       R"({"kid":"k1","enc":"A128GCM"})",
       "unprotected"},
      {"alg and enc shared",
       json::object(),
       {{"alg", "A128GCMKW"}, {"enc", "A128GCM"}},
       R"({"kid":"k1"})",
       "unprotected"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<jwt::jwe_recipient> to = {{kek, "A128GCMKW", r.header}};
    std::error_code ec;
    const std::string text = jwt::encrypt_json(
        content, to, ec, jwt::jwe_json_form::flattened, params::content_encryption("A128GCM"),
        params::headers({{"kid", "k1"}}), params::unprotected(r.shared));
    ASSERT_FALSE(ec) << ec.message();
    const json doc = json::parse(text);
    std::string protected_text = b64url_decode(doc.at("protected").get<std::string>());
    // The GCM key wrap's "iv" and "tag" are random: compare their places.
    for (const char* name : {"\"iv\":\"", "\"tag\":\""}) {
      const std::size_t at = protected_text.find(name);
      if (at != std::string::npos) {
        const std::size_t start = at + std::string(name).length();
        protected_text.replace(start, protected_text.find('"', start) - start, "*");
      }
    }
    EXPECT_EQ(protected_text, r.protected_text);
    if (std::string(r.alg_in) != "") {
      const json& holder = doc.at(r.alg_in);
      EXPECT_EQ(holder.at("alg"), "A128GCMKW");
      EXPECT_TRUE(holder.contains("iv") && holder.contains("tag"));
    }
    const jwt::jwe got = jwt::decrypt_json(text, ec, params::key(kek));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.plaintext(), content);
  }
}

// What encrypt_json refuses, each with its code and an empty result.
TEST(JweJson, EncryptRefusals) {
  const jwt::key k16 = jwt::key::secret(std::string(16, 'k'));
  const jwt::key k32 = jwt::key::secret(std::string(32, 'k'));
  const jwt::jwe_recipient kw{k16, "A128KW", json::object()};
  const std::vector<jwt::jwe_recipient> many(jwt::max_jwe_json_recipients + 1, kw);
  struct row {
    const char* name;
    std::vector<jwt::jwe_recipient> to;
    jwt::jwe_json_form form;
    json shared;
    json protected_members;
    std::error_code expected;
  };
  const json none = json::object();
  const std::error_code failed = JweErrc::EncryptionFailed;
  const auto general = jwt::jwe_json_form::general;
  const row rows[] = {
      {"no recipient", {}, general, nullptr, none, failed},
      {"past the cap", many, general, nullptr, none, failed},
      {"flattened with two", {kw, kw}, jwt::jwe_json_form::flattened, nullptr, none, failed},
      {"dir beside another", {{k32, "dir", none}, kw}, general, nullptr, none, failed},
      {"unknown algorithm", {{k16, "A128KX", none}}, general, nullptr, none, failed},
      {"RSA1_5", {{k16, "RSA1_5", none}}, general, nullptr, none, JweErrc::Rsa1_5Refused},
      {"shared header not an object", {kw}, general, json::array(), none, failed},
      {"recipient header not an object", {{k16, "A128KW", 7}}, general, nullptr, none, failed},
      {"name in the shared and a recipient header",
       {kw, {k16, "A128KW", {{"x", 1}}}},
       general,
       {{"x", 2}},
       none,
       failed},
      {"name in the protected and the shared header",
       {kw},
       general,
       {{"cty", "a"}},
       {{"cty", "b"}},
       failed},
      {"name in the protected and a recipient header",
       {{k16, "A128KW", {{"cty", "a"}}}},
       general,
       nullptr,
       {{"cty", "b"}},
       failed},
      {"key management member in a recipient header",
       {kw, {k16, "A128GCMKW", {{"iv", "AAAA"}}}},
       general,
       nullptr,
       none,
       failed},
      {"zip in the shared header", {kw}, general, {{"zip", "DEF"}}, none, failed},
      {"zip in a recipient header",
       {{k16, "A128KW", {{"zip", "DEF"}}}},
       general,
       nullptr,
       none,
       failed},
      {"enc in a recipient header",
       {{k16, "A128KW", {{"enc", "A128GCM"}}}},
       general,
       nullptr,
       none,
       failed},
      {"another enc in the shared header", {kw}, general, {{"enc", "A256GCM"}}, none, failed},
      {"another alg in a recipient header",
       {{k16, "A128KW", {{"alg", "A256KW"}}}},
       general,
       nullptr,
       none,
       failed},
      {"shared alg with two recipients", {kw, kw}, general, {{"alg", "A128KW"}}, none, failed},
      {"a member that is not UTF-8",
       {{k16, "A128KW", {{"x", "\xff"}}}},
       general,
       nullptr,
       none,
       failed},
      {"enc among the protected members", {kw}, general, nullptr, {{"enc", "A128GCM"}}, failed},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    const std::string text =
        jwt::encrypt_json(content, r.to, ec, r.form, params::content_encryption("A128GCM"),
                          params::unprotected(r.shared), params::headers(r.protected_members));
    EXPECT_EQ(ec, r.expected) << ec.message();
    EXPECT_EQ(text, "");
  }
  std::error_code ec;
  EXPECT_EQ(jwt::encrypt_json(content, std::vector<jwt::jwe_recipient>{kw}, ec), "");
  EXPECT_EQ(ec, JweErrc::EncryptionFailed) << "no content encryption";
}

// The throwing forms throw the code the error-code forms report.
TEST(JweJson, ThrowingForms) {
  const jwt::key kek = jwt::key::secret(std::string(16, 'k'));
  const std::vector<jwt::jwe_recipient> to = {{kek, "A128KW", json::object()}};
  const std::string text = jwt::encrypt_json(content, to, params::content_encryption("A128GCM"));
  EXPECT_EQ(jwt::decrypt_json(text, params::key(kek)).plaintext(), content);
  try {
    jwt::encrypt_json(content, std::vector<jwt::jwe_recipient>{},
                      params::content_encryption("A128GCM"));
    ADD_FAILURE() << "no EncryptionError";
  } catch (const jwt::EncryptionError& e) {
    EXPECT_EQ(e.code(), JweErrc::EncryptionFailed);
  }
  try {
    jwt::decrypt_json(text, params::key(jwt::key::secret(std::string(16, 'x'))));
    ADD_FAILURE() << "no DecryptionError";
  } catch (const jwt::DecryptionError& e) {
    EXPECT_EQ(e.code(), JweErrc::DecryptionFailed);
  }
}

} // namespace

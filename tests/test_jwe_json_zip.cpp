// Compressed content in the JSON serializations: "zip" always stands in the
// protected header, is the token's (refused for all recipients at once),
// and content that does not inflate within the bound is refused with its
// own code, not passed to the next recipient.
#include <jwt/jwe_json.hpp>

#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwe_zip.hpp>
#include <jwt/jwt.hpp>

#include "support/encoding.hpp"

namespace {

namespace params = jwt::params;
using jwt::JweErrc;
using nlohmann::json;

const jwt::key first_key = jwt::key::secret(std::string(16, 'a'));
const jwt::key second_key = jwt::key::secret(std::string(32, 'b'));
const std::string content(4096, 'z');

json protected_of(const json& doc) {
  return json::parse(jwt_test::b64url_decode(doc.at("protected").get<std::string>()));
}

TEST(JweJsonZip, ZipStandsInTheProtectedHeaderOfBothForms) {
  const std::vector<std::vector<jwt::jwe_recipient>> lists = {
      {{second_key, "A256KW", {{"kid", "b"}}}},
      {{first_key, "A128KW", {{"kid", "a"}}}, {second_key, "A256KW", {{"kid", "b"}}}}};
  for (const auto& to : lists) {
    SCOPED_TRACE(to.size());
    std::error_code ec;
    const std::string text =
        jwt::encrypt_json(content, to, ec, params::content_encryption("A256GCM"), params::zip(),
                          params::unprotected({{"x", 1}}));
    ASSERT_FALSE(ec) << ec.message();
    const json doc = json::parse(text);
    EXPECT_EQ(protected_of(doc).at("zip"), "DEF");
    EXPECT_LT(doc.at("ciphertext").get<std::string>().length(), content.length() / 10);
    const jwt::jwe got =
        jwt::decrypt_json(text, ec, params::key(second_key), params::allow_zip(content.length()));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.plaintext(), content);
    EXPECT_EQ(got.recipient(), to.size() - 1);
    // Without allow_zip, or inflating past the bound: refused, for every
    // recipient at once (the first one, whose key is not given, too).
    EXPECT_EQ(jwt::decrypt_json(text, ec, params::key(second_key)).plaintext(), "");
    EXPECT_EQ(ec, JweErrc::ZipNotAllowed);
    EXPECT_EQ(jwt::decrypt_json(text, ec, params::key(second_key),
                                params::allow_zip(content.length() - 1))
                  .plaintext(),
              "");
    EXPECT_EQ(ec, JweErrc::DecompressionFailed);
  }
}

TEST(JweJsonZip, ZipOutsideTheProtectedHeaderIsRefused) {
  const std::vector<jwt::jwe_recipient> to = {{second_key, "A256KW", {{"kid", "b"}}}};
  std::error_code ec;
  const std::string text = jwt::encrypt_json(content, to, ec, jwt::jwe_json_form::flattened,
                                             params::content_encryption("A256GCM"), params::zip());
  ASSERT_FALSE(ec) << ec.message();
  // Moved from the protected header to either unprotected one.
  json doc = json::parse(text);
  json members = protected_of(doc);
  members.erase("zip");
  doc["protected"] = jwt_test::b64url(members.dump());
  for (const char* holder : {"unprotected", "header"}) {
    SCOPED_TRACE(holder);
    json moved = doc;
    moved[holder]["zip"] = "DEF";
    jwt::decrypt_json(moved.dump(), ec, params::key(second_key), params::allow_zip(1 << 20));
    EXPECT_EQ(ec, JweErrc::Malformed);
  }
}

} // namespace

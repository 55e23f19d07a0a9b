// The token profiles of jwt/profiles.hpp: for each kind of token a valid
// one, then one rule broken per row, each refusal checked for its code and
// for the rule its jwt::failure names; then how a profile combines with
// other parameters.
#include <jwt/profiles.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::DecodeErrc;
using jwt::VerificationErrc;
using nlohmann::json;

/// The second of every check: 2026-01-01T00:00:00Z.
constexpr std::int64_t now = 1767225600;
// The same second as now, in the form params::now takes. Claims are written as offsets from now,
// so now - 1 is exactly one second before the moment of the check.
const std::chrono::system_clock::time_point now_tp{std::chrono::seconds(now)};

// These strings are defined ahead of the header and claim constants below, which copy them while
// being initialized. Within one source file that happens in order of definition, so moving them
// further down would build the claims from strings not yet constructed.
const std::string issuer = "https://auth.example.com";
// The audience of the access tokens and security events; ID tokens and logout tokens are addressed
// to client instead.
const std::string resource = "https://api.example.com";
const std::string client = "client-1";
const std::string logout_event = "http://schemas.openid.net/event/backchannel-logout";

/// sign makes an ES256 token of these header members and claims.
std::string sign(const json& header, const json& claims) {
  // Loaded on the first call and then kept, so the many rows do not read the key file again.
  static const jwt::key k = jwt_test::private_key("ec256_private.pem");
  // The claims are signed as they stand after a row's patches. The signature is therefore valid
  // for every row, and a refusal can come from the profile's rule alone.
  return jwt::sign_jws(claims.dump(), params::algorithm("ES256"), params::key(k),
                       params::headers(header));
}

/// One token of a profile, its valid header and claims changed by two merge
/// patches (RFC 7386: a null member removes the member).
struct rule_row {
  // Names the row in the trace of a failed check; it plays no part in the decoding.
  const char* rule;
  // Written as {} in a row, a patch is a JSON null, which expect_rows takes to mean no change.
  json header_patch;
  // Objects are merged member by member and anything else replaces the old value. A patch of
  // "events" with an object thus adds to the events already there, while one with an array or a
  // string takes their place.
  json claims_patch;
  /// The code; clear for a token that passes.
  std::error_code code;
  /// The failure's member and expected texts (not checked for a pass).
  const char* member;
  // The whole text the failure must give, compared exactly, so a change of wording in the library
  // shows up here.
  std::string expected;
};

/// quoted is a text as the failure's expected field quotes it.
std::string quoted(const std::string& text) {
  // Dumping as JSON adds the quotation marks and escapes what needs it: client-1 becomes
  // "client-1" with its quotes.
  return json(text).dump();
}

/// expect_rows decodes each row's token with jwt::verifier and with
/// jwt::decode under the same holders, and checks both verdicts and records.
template <typename... Holders>
void expect_rows(const json& header, const json& claims, const std::vector<rule_row>& rows,
                 const Holders&... holders) {
  static const jwt::key pub = jwt_test::public_key("ec256_public.pem");
  // One verifier decodes all the rows of a call, so anything it wrongly kept from one token would
  // disturb the verdict on a later one. The holders under test come last, after the algorithm, key
  // and time that the calls share.
  const jwt::verifier v{params::algorithms({"ES256"}), params::key(pub), params::now(now_tp),
                        holders...};
  for (const rule_row& row : rows) {
    SCOPED_TRACE(row.rule);
    // Patched as copies, so that each row starts again from the valid token and breaks just its
    // own rule.
    json h = header;
    json c = claims;
    // The test for an object is needed: by RFC 7386 a patch that is not an object replaces its
    // whole target, so merging the null of an empty {} would wipe out the header.
    if (row.header_patch.is_object()) {
      h.merge_patch(row.header_patch);
    }
    if (row.claims_patch.is_object()) {
      c.merge_patch(row.claims_patch);
    }
    const std::string token = sign(h, c);
    // Fresh for each row, so a record left by an earlier refusal cannot satisfy the checks of this
    // one.
    jwt::failure why;
    std::error_code ec;
    const jwt::jwt_object obj = v.decode(token, ec, params::explain(why));
    EXPECT_EQ(ec, row.code) << ec.message() << ": " << why.describe();
    if (!row.code) {
      // A pass must also hand back the claims exactly as signed, including those the profile has
      // no rule for.
      EXPECT_EQ(obj.payload().create_json_obj(), c);
    } else {
      EXPECT_EQ(why.code, row.code);
      // The step follows from the code's category. A "typ" refusal carries a DecodeErrc and
      // belongs to the header step; in these tables the other refusals carry a VerificationErrc
      // and belong to the claims step.
      EXPECT_EQ(why.step, ec.category() == jwt::get_decode_category() ? jwt::failure_step::header
                                                                      : jwt::failure_step::claims);
      EXPECT_EQ(why.member, row.member);
      EXPECT_EQ(why.expected, row.expected);
    }
    // The second route gives all parameters directly to jwt::decode. Its result is compared with
    // the verifier's rather than with the row, for passes as well, so the two entry points cannot
    // drift apart in verdict or in description.
    jwt::failure direct;
    std::error_code direct_ec;
    (void)jwt::decode(token, params::algorithms({"ES256"}), direct_ec, params::key(pub),
                      params::now(now_tp), holders..., params::explain(direct));
    EXPECT_EQ(direct_ec, ec);
    EXPECT_EQ(direct.describe(), why.describe());
  }
}

const json at_header = {{"typ", "at+jwt"}, {"kid", "as-2026-01"}};
// A token that passes with no leeway: issued a minute before now and expiring five minutes after
// it. The rows remove or change one member each, so these claims have to satisfy every rule of the
// profile to begin with.
const json at_claims = {{"iss", issuer},
                        {"aud", resource},
                        {"sub", "5ba552d67"},
                        {"client_id", "s6BhdRkqt3"},
                        {"exp", now + 300},
                        {"iat", now - 60},
                        {"jti", "dbe39bf3a3ba4238a513f51d6e1691c4"},
                        {"scope", "openid profile reademail"}};

TEST(Profiles, AccessToken) {
  // The two texts recur in many rows: a missing claim is expected to be "present", and a claim of
  // the wrong type to be "a string".
  const std::string present = "present";
  const std::string a_string = "a string";
  // Rows worth noting: the issuer with a slash added is refused, so it is compared as an exact
  // string. "typ" may carry the application/ prefix but may not be absent. The time limits are
  // tested one second off, with "exp" at now - 1 and "iat" at now + 1.
  expect_rows(
      at_header, at_claims,
      {
          {"valid", {}, {}, {}, "", ""},
          {"typ with application/", {{"typ", "application/at+jwt"}}, {}, {}, "", ""},
          {"aud an array holding the resource", {}, {{"aud", {"other", resource}}}, {}, "", ""},
          {"typ absent",
           {{"typ", nullptr}},
           {},
           DecodeErrc::TypeHeaderMissing,
           "typ",
           quoted("at+jwt")},
          {"typ JWT", {{"typ", "JWT"}}, {}, DecodeErrc::TypeMismatch, "typ", quoted("at+jwt")},
          {"typ of an ID token's kin",
           {{"typ", "jwt+at"}},
           {},
           DecodeErrc::TypeMismatch,
           "typ",
           quoted("at+jwt")},
          {"iss another",
           {},
           {{"iss", issuer + "/"}},
           VerificationErrc::InvalidIssuer,
           "iss",
           quoted(issuer)},
          {"iss absent",
           {},
           {{"iss", nullptr}},
           VerificationErrc::InvalidIssuer,
           "iss",
           quoted(issuer)},
          {"aud another",
           {},
           {{"aud", "https://other.example.com"}},
           VerificationErrc::InvalidAudience,
           "aud",
           quoted(resource)},
          {"aud absent",
           {},
           {{"aud", nullptr}},
           VerificationErrc::InvalidAudience,
           "aud",
           quoted(resource)},
          {"exp absent", {}, {{"exp", nullptr}}, VerificationErrc::MissingClaim, "exp", present},
          {"exp passed",
           {},
           {{"exp", now - 1}},
           VerificationErrc::TokenExpired,
           "exp",
           "a NumericDate no earlier than " + std::to_string(now)},
          {"iat absent", {}, {{"iat", nullptr}}, VerificationErrc::MissingClaim, "iat", present},
          {"iat in the future",
           {},
           {{"iat", now + 1}},
           VerificationErrc::InvalidIssuedAt,
           "iat",
           "a NumericDate no later than " + std::to_string(now)},
          {"sub absent", {}, {{"sub", nullptr}}, VerificationErrc::MissingClaim, "sub", present},
          {"client_id absent",
           {},
           {{"client_id", nullptr}},
           VerificationErrc::MissingClaim,
           "client_id",
           present},
          {"jti absent", {}, {{"jti", nullptr}}, VerificationErrc::MissingClaim, "jti", present},
          {"sub a number", {}, {{"sub", 42}}, VerificationErrc::InvalidClaim, "sub", a_string},
          {"client_id an array",
           {},
           {{"client_id", {"s6BhdRkqt3"}}},
           VerificationErrc::InvalidClaim,
           "client_id",
           a_string},
          {"jti an object",
           {},
           {{"jti", {{"id", 1}}}},
           VerificationErrc::InvalidClaim,
           "jti",
           a_string},
      },
      jwt::profiles::access_token(issuer, resource));
}

// An unsigned access token is refused even where none is allowed.
TEST(Profiles, AccessTokenUnsignedIsRefused) {
  // Built by hand because sign makes ES256 tokens. The type and the claims stay valid, so nothing
  // but the algorithm can be the reason for the refusal.
  json header = at_header;
  header["alg"] = "none";
  // The final dot ends the second segment and leaves the signature empty, which is the form of an
  // unsigned token.
  const std::string token =
      jwt_test::b64url(header.dump()) + "." + jwt_test::b64url(at_claims.dump()) + ".";
  std::error_code ec;
  (void)jwt::decode(token, params::algorithms({"ES256", "none"}), ec,
                    params::key(jwt_test::public_key("ec256_public.pem")), params::now(now_tp),
                    jwt::profiles::access_token(issuer, resource));
  // The parameters list "none" among the algorithms, yet the code is the one for an unsigned token
  // and not a claim or type error.
  EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed);
}

const json id_header = {{"typ", "JWT"}, {"kid", "1e9gdk7"}};
// "auth_time" lies 300 seconds back, inside the ten minutes IdToken allows, so the unpatched token
// passes both with and without a maximum age.
const json id_claims = {{"iss", issuer},           {"sub", "248289761001"}, {"aud", client},
                        {"nonce", "n-0S6_WzA2Mj"}, {"exp", now + 3600},     {"iat", now - 10},
                        {"auth_time", now - 300}};

TEST(Profiles, IdToken) {
  jwt::profiles::id_token_options o;
  o.nonce = "n-0S6_WzA2Mj";
  // Ten minutes are 600 seconds, so the oldest "auth_time" accepted is now - 600. The rows test
  // both sides: now - 600 passes and now - 601 is TokenTooOld.
  o.max_age = std::chrono::minutes(10);
  const std::string oldest = "a NumericDate no earlier than " + std::to_string(now - 600);
  // The "azp" rows show two rules. With several audiences the claim must be there; with one it may
  // be left out; and whenever it is there it must be the client, even beside a single correct
  // audience. An absent "typ" passes here, unlike in the other profiles, but a different one is
  // refused. The "auth_time" given as a string is now - 300, a time that would be recent enough,
  // so it is refused for its type.
  expect_rows(
      id_header, id_claims,
      {
          {"valid", {}, {}, {}, "", ""},
          {"typ absent", {{"typ", nullptr}}, {}, {}, "", ""},
          {"aud an array of one, no azp", {}, {{"aud", {client}}}, {}, "", ""},
          {"several aud and azp", {}, {{"aud", {client, "api"}}, {"azp", client}}, {}, "", ""},
          {"one aud and azp", {}, {{"azp", client}}, {}, "", ""},
          {"auth_time at the oldest", {}, {{"auth_time", now - 600}}, {}, "", ""},
          {"typ of an access token",
           {{"typ", "at+jwt"}},
           {},
           DecodeErrc::TypeMismatch,
           "typ",
           quoted("JWT")},
          {"typ of a logout token",
           {{"typ", "logout+jwt"}},
           {},
           DecodeErrc::TypeMismatch,
           "typ",
           quoted("JWT")},
          {"iss another",
           {},
           {{"iss", "https://evil.example.com"}},
           VerificationErrc::InvalidIssuer,
           "iss",
           quoted(issuer)},
          {"aud without the client",
           {},
           {{"aud", {"client-2", "api"}}},
           VerificationErrc::InvalidAudience,
           "aud",
           quoted(client)},
          {"several aud, azp absent",
           {},
           {{"aud", {client, "api"}}},
           VerificationErrc::MissingClaim,
           "azp",
           quoted(client)},
          {"several aud, azp another",
           {},
           {{"aud", {client, "api"}}, {"azp", "api"}},
           VerificationErrc::InvalidAudience,
           "azp",
           quoted(client)},
          {"one aud, azp another",
           {},
           {{"azp", "client-2"}},
           VerificationErrc::InvalidAudience,
           "azp",
           quoted(client)},
          {"azp not a string",
           {},
           {{"azp", {client}}},
           VerificationErrc::InvalidAudience,
           "azp",
           quoted(client)},
          {"exp absent", {}, {{"exp", nullptr}}, VerificationErrc::MissingClaim, "exp", "present"},
          {"iat absent", {}, {{"iat", nullptr}}, VerificationErrc::MissingClaim, "iat", "present"},
          {"sub absent", {}, {{"sub", nullptr}}, VerificationErrc::MissingClaim, "sub", "present"},
          {"sub a number",
           {},
           {{"sub", 248289761001}},
           VerificationErrc::InvalidClaim,
           "sub",
           "a string"},
          {"nonce absent",
           {},
           {{"nonce", nullptr}},
           VerificationErrc::InvalidNonce,
           "nonce",
           quoted("n-0S6_WzA2Mj")},
          {"nonce another",
           {},
           {{"nonce", "n-0S6_WzA2Mk"}},
           VerificationErrc::InvalidNonce,
           "nonce",
           quoted("n-0S6_WzA2Mj")},
          {"nonce a prefix",
           {},
           {{"nonce", "n-0S6_"}},
           VerificationErrc::InvalidNonce,
           "nonce",
           quoted("n-0S6_WzA2Mj")},
          {"auth_time absent",
           {},
           {{"auth_time", nullptr}},
           VerificationErrc::MissingClaim,
           "auth_time",
           "present"},
          {"auth_time too old",
           {},
           {{"auth_time", now - 601}},
           VerificationErrc::TokenTooOld,
           "auth_time",
           oldest},
          {"auth_time a string",
           {},
           {{"auth_time", "1767225300"}},
           VerificationErrc::InvalidClaim,
           "auth_time",
           "a NumericDate"},
      },
      jwt::profiles::id_token(issuer, client, o));
}

// Without options neither "nonce" nor "auth_time" is looked at; the leeway
// widens the age of "auth_time" as it widens the time claims.
TEST(Profiles, IdTokenOptions) {
  // The second row gives both claims values of the wrong type, a number for the nonce and a word
  // for the time. That they pass shows that the claims are not even checked for type unless the
  // option is set.
  expect_rows(id_header, id_claims,
              {
                  {"no nonce", {}, {{"nonce", nullptr}, {"auth_time", nullptr}}, {}, "", ""},
                  {"any nonce", {}, {{"nonce", 7}, {"auth_time", "old"}}, {}, "", ""},
              },
              jwt::profiles::id_token(issuer, client));
  jwt::profiles::id_token_options o;
  o.max_age = std::chrono::seconds(100);
  // The maximum age of 100 seconds and the leeway of 30 add up: the oldest time accepted is now -
  // 130, and the failure's text names that widened limit rather than now - 100.
  const std::string oldest = "a NumericDate no earlier than " + std::to_string(now - 130);
  expect_rows(id_header, id_claims,
              {
                  {"within the leeway", {}, {{"auth_time", now - 130}}, {}, "", ""},
                  {"beyond the leeway",
                   {},
                   {{"auth_time", now - 131}},
                   VerificationErrc::TokenTooOld,
                   "auth_time",
                   oldest},
              },
              jwt::profiles::id_token(issuer, client, o), params::leeway(30));
  // Changes the same options object for a new profile. No leeway is given this time, so an age
  // taken as 0 leaves now itself as the oldest time accepted, and now - 1 is refused.
  o.max_age = std::chrono::seconds(-5);
  expect_rows(id_header, id_claims,
              {
                  {"a negative age is 0", {}, {{"auth_time", now}}, {}, "", ""},
                  {"older than now",
                   {},
                   {{"auth_time", now - 1}},
                   VerificationErrc::TokenTooOld,
                   "auth_time",
                   "a NumericDate no earlier than " + std::to_string(now)},
              },
              jwt::profiles::id_token(issuer, client, o));
}

const json logout_header = {{"typ", "logout+jwt"}, {"kid", "op-2026"}};
// Holds both "sub" and "sid", so that rows can remove either one and still pass, and remove both
// to be refused. The logout event's value is an empty object, which is enough.
const json logout_claims = {{"iss", issuer},
                            {"sub", "248289761001"},
                            {"aud", client},
                            {"iat", now - 5},
                            {"exp", now + 120},
                            {"jti", "bWJq"},
                            {"sid", "08a5019c-17e1-4977-8f42-65a12843ea02"},
                            {"events", {{logout_event, json::object()}}}};

TEST(Profiles, LogoutToken) {
  // The failure's text quotes the event name inside a longer sentence, so it is put together here
  // once for the three rows that expect it.
  const std::string event_object =
      "an object whose member " + quoted(logout_event) + " is an object";
  // The patch of "another event beside" is merged into "events", so the logout event stays and the
  // extra member, though a plain 1, does no harm. In "events without the logout event" the null
  // takes the required member out while another stays. "exp" may be absent, but one that has
  // passed is still refused. A "nonce" is refused for being there at all.
  expect_rows(
      logout_header, logout_claims,
      {
          {"valid", {}, {}, {}, "", ""},
          {"sid only", {}, {{"sub", nullptr}}, {}, "", ""},
          {"sub only", {}, {{"sid", nullptr}}, {}, "", ""},
          {"exp absent", {}, {{"exp", nullptr}}, {}, "", ""},
          {"another event beside", {}, {{"events", {{"https://example.com/e", 1}}}}, {}, "", ""},
          {"typ absent",
           {{"typ", nullptr}},
           {},
           DecodeErrc::TypeHeaderMissing,
           "typ",
           quoted("logout+jwt")},
          {"typ JWT", {{"typ", "JWT"}}, {}, DecodeErrc::TypeMismatch, "typ", quoted("logout+jwt")},
          {"iss another",
           {},
           {{"iss", "https://auth.example.org"}},
           VerificationErrc::InvalidIssuer,
           "iss",
           quoted(issuer)},
          {"aud another",
           {},
           {{"aud", "client-2"}},
           VerificationErrc::InvalidAudience,
           "aud",
           quoted(client)},
          {"exp passed",
           {},
           {{"exp", now - 1}},
           VerificationErrc::TokenExpired,
           "exp",
           "a NumericDate no earlier than " + std::to_string(now)},
          {"iat absent", {}, {{"iat", nullptr}}, VerificationErrc::MissingClaim, "iat", "present"},
          {"jti absent", {}, {{"jti", nullptr}}, VerificationErrc::MissingClaim, "jti", "present"},
          {"events absent",
           {},
           {{"events", nullptr}},
           VerificationErrc::MissingClaim,
           "events",
           "present"},
          {"events an array",
           {},
           {{"events", {logout_event}}},
           VerificationErrc::InvalidClaim,
           "events",
           event_object},
          {"events without the logout event",
           {},
           {{"events", {{logout_event, nullptr}, {"https://example.com/e", json::object()}}}},
           VerificationErrc::InvalidClaim,
           "events",
           event_object},
          {"the logout event not an object",
           {},
           {{"events", {{logout_event, true}}}},
           VerificationErrc::InvalidClaim,
           "events",
           event_object},
          {"neither sid nor sub",
           {},
           {{"sid", nullptr}, {"sub", nullptr}},
           VerificationErrc::MissingClaim,
           "sid",
           "present, or \"sub\" present"},
          {"nonce present",
           {},
           {{"nonce", "n-0S6_WzA2Mj"}},
           VerificationErrc::InvalidClaim,
           "nonce",
           "absent"},
          {"sid a number", {}, {{"sid", 8}}, VerificationErrc::InvalidClaim, "sid", "a string"},
          {"jti a number", {}, {{"jti", 8}}, VerificationErrc::InvalidClaim, "jti", "a string"},
      },
      jwt::profiles::logout_token(issuer, client));
}

const json set_header = {{"typ", "secevent+jwt"}, {"kid", "tx-1"}};
// Carries no "exp", and the valid row shows that this profile does not ask for one. The single
// event is an object with content of its own.
const json set_claims = {
    {"iss", issuer},
    {"aud", resource},
    {"iat", now - 1},
    {"jti", "4d3559ec67504aaba65d40b0363faad8"},
    {"events",
     {{"urn:ietf:params:event:SCIM:create",
       {{"ref", "https://scim.example.com/Users/44f6142df96bd6ab61e7521d9"}}}}}};

TEST(Profiles, SecurityEvent) {
  const std::string event_objects = "an object of one or more members, each an object";
  // "events empty" removes the one event there is and leaves an empty object, which is refused.
  // "an event not an object" adds a bad member beside the good one, so a single good event is not
  // enough: here the others are checked too, where the logout profile lets them be.
  expect_rows(
      set_header, set_claims,
      {
          {"valid", {}, {}, {}, "", ""},
          {"two events",
           {},
           {{"events", {{"urn:ietf:params:event:SCIM:delete", json::object()}}}},
           {},
           "",
           ""},
          {"typ absent",
           {{"typ", nullptr}},
           {},
           DecodeErrc::TypeHeaderMissing,
           "typ",
           quoted("secevent+jwt")},
          {"typ of an access token",
           {{"typ", "at+jwt"}},
           {},
           DecodeErrc::TypeMismatch,
           "typ",
           quoted("secevent+jwt")},
          {"iss another",
           {},
           {{"iss", "tx"}},
           VerificationErrc::InvalidIssuer,
           "iss",
           quoted(issuer)},
          {"aud another",
           {},
           {{"aud", {"tx"}}},
           VerificationErrc::InvalidAudience,
           "aud",
           quoted(resource)},
          {"iat absent", {}, {{"iat", nullptr}}, VerificationErrc::MissingClaim, "iat", "present"},
          {"jti absent", {}, {{"jti", nullptr}}, VerificationErrc::MissingClaim, "jti", "present"},
          {"jti a number", {}, {{"jti", 4}}, VerificationErrc::InvalidClaim, "jti", "a string"},
          {"events absent",
           {},
           {{"events", nullptr}},
           VerificationErrc::MissingClaim,
           "events",
           "present"},
          {"events empty",
           {},
           {{"events", {{"urn:ietf:params:event:SCIM:create", nullptr}}}},
           VerificationErrc::InvalidClaim,
           "events",
           event_objects},
          {"events a string",
           {},
           {{"events", "urn:ietf:params:event:SCIM:create"}},
           VerificationErrc::InvalidClaim,
           "events",
           event_objects},
          {"an event not an object",
           {},
           {{"events", {{"urn:example:second", "x"}}}},
           VerificationErrc::InvalidClaim,
           "events",
           event_objects},
      },
      jwt::profiles::security_event(issuer, resource));
}

// A profile combines with more holders: a later params::require adds to the
// profile's claims, a later audience list replaces the profile's audience,
// the leeway widens its time checks.
TEST(Profiles, CombinedWithParameters) {
  // Both rows must be refused: "scope" because of the added params::require, and "jti" because
  // adding to the list must not drop what the profile itself asks for.
  expect_rows(
      at_header, at_claims,
      {
          {"valid", {}, {}, {}, "", ""},
          {"scope absent",
           {},
           {{"scope", nullptr}},
           VerificationErrc::MissingClaim,
           "scope",
           "present"},
          {"jti absent", {}, {{"jti", nullptr}}, VerificationErrc::MissingClaim, "jti", "present"},
      },
      jwt::profiles::access_token(issuer, resource), params::require({"scope"}));
  // The same pair in the opposite order. If the profile's list were lost or overridden when
  // another came first, the token without "jti" would pass.
  expect_rows(at_header, at_claims,
              {
                  {"jti absent, require first",
                   {},
                   {{"jti", nullptr}},
                   VerificationErrc::MissingClaim,
                   "jti",
                   "present"},
              },
              params::require({"scope"}), jwt::profiles::access_token(issuer, resource));
  // The row with no patches is the valid access token itself, refused now because its audience is
  // the profile's and not on the later list; the failure's text names the list. An "exp" of now -
  // 30 is exactly at the edge of the 30 second leeway and passes. The last row shows that
  // replacing the audience leaves the profile's check of "sub" in place.
  expect_rows(at_header, at_claims,
              {
                  {"aud of the list", {}, {{"aud", "https://api2.example.com"}}, {}, "", ""},
                  {"aud of the profile only",
                   {},
                   {},
                   VerificationErrc::InvalidAudience,
                   "aud",
                   "one of \"https://api2.example.com\", \"https://api3.example.com\""},
                  {"exp within the leeway",
                   {},
                   {{"aud", "https://api3.example.com"}, {"exp", now - 30}},
                   {},
                   "",
                   ""},
                  {"rules still run",
                   {},
                   {{"aud", "https://api3.example.com"}, {"sub", 1}},
                   VerificationErrc::InvalidClaim,
                   "sub",
                   "a string"},
              },
              jwt::profiles::access_token(issuer, resource),
              params::audiences({"https://api2.example.com", "https://api3.example.com"}),
              params::leeway(30));
}

// The throwing form carries the rule in its exception's record, and the
// profile's codes are claim refusals.
TEST(Profiles, ThrowingFormNamesTheRule) {
  json claims = id_claims;
  // The client is among the audiences, so the "aud" check is satisfied and the wrong "azp" set
  // next is what gets the token refused.
  claims["aud"] = {client, "api"};
  claims["azp"] = "api";
  const std::string token = sign(id_header, claims);
  const jwt::verifier v{params::algorithms({"ES256"}),
                        params::key(jwt_test::public_key("ec256_public.pem")), params::now(now_tp),
                        jwt::profiles::id_token(issuer, client)};
  try {
    (void)v.decode(token);
    // Reached when decode returns normally; without it an accepted token would let the test pass
    // with none of the checks in the handler run.
    ADD_FAILURE() << "decode accepted a token whose azp is another client";
  } catch (const jwt::VerificationError& e) {
    EXPECT_EQ(e.code(), VerificationErrc::InvalidAudience);
    // The same code is compared with its own enumerator and with the broader condition, so callers
    // can handle claim refusals as a group without listing the codes.
    EXPECT_EQ(e.code(), jwt::condition::claim_refused);
    // A wrong "aud" gives InvalidAudience too, so the member is what tells the caller which of the
    // two claims was at fault.
    EXPECT_EQ(e.failure().member, "azp");
    EXPECT_EQ(e.failure().expected, "\"client-1\"");
    // The value found is given as JSON text, quotes included, in the same form as the expected
    // one.
    EXPECT_EQ(e.failure().found, "\"api\"");
  }
  // The refusal caught above has a different code, so these two are compared with the condition
  // directly.
  EXPECT_EQ(std::error_code(VerificationErrc::InvalidClaim), jwt::condition::claim_refused);
  EXPECT_EQ(std::error_code(VerificationErrc::InvalidNonce), jwt::condition::claim_refused);
}

} // namespace

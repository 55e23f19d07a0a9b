// Runs the README's examples (the other files of this directory) and checks
// what they return; exit status 0 when every one behaved as the README says.
//
// Usage: run_examples KEYS_DIR
#include <jwt/jwt.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// The examples share no header, so these declarations repeat their signatures by hand. The
// parameter types must stay equal to those in the definitions, or the link fails.
std::vector<std::string> building_tokens(const std::string& private_pem_text);
std::vector<std::string> header_members(const std::string& private_pem_text);
bool accept(const std::string& token, const std::string& hmac_key);
bool accept_rs256(const std::string& token, const std::string& rsa_public_pem);
std::string respond(const std::error_code& ec);
bool parsed_keys(const std::string& private_pem_text, const std::string& public_pem_text,
                 const std::string& hmac_secret_bytes, const std::string& signing_input);
std::size_t count_valid(const std::string& pem_text, const std::vector<std::string>& tokens);
std::string public_jwk(const std::string& pem_text);
bool verify_with_jwks(const std::string& token, const std::string& jwks_text);
std::unique_ptr<jwt::jwks_cache>
provider_keys(std::function<std::string(std::error_code&)> http_get);
bool verify_with_cache(const std::string& token, jwt::jwks_cache& cache);
std::vector<std::string> subjects(const std::string& issuer_pem,
                                  const std::vector<std::string>& tokens);
std::vector<std::string> use_once(const std::string& hmac_key,
                                  const std::vector<std::string>& tokens);
using kms_answer = std::function<void(std::string der_signature, std::error_code ec)>;
using kms_client = std::function<void(const std::string& signing_input, kms_answer answer)>;
std::string sign_with_kms(const kms_client& kms, const jwt::key& public_key,
                          std::chrono::milliseconds timeout, std::error_code& ec);
jwt::verifier access_token_verifier(const jwt::key& server_key);
std::string check_id_token(const std::string& token, const jwt::key_set& provider_keys,
                           const std::string& nonce);
std::string nested_token(const jwt::key& issuer_private, const jwt::key& recipient_public);
std::string nested_subject(const std::string& token, const jwt::key& issuer_public,
                           const jwt::key& recipient_private, std::string& kid);
std::string seal_and_open(const jwt::key& recipient_public, const jwt::key& recipient_private);

namespace {

// Raised by expect alone and read once, at the end of main, to choose the exit status.
int failures = 0;

// Records a failed check and returns, so that one run reports the later failures too. Code after a
// call can't assume that the check held.
void expect(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "FAILED: " << what << "\n";
    ++failures;
  }
}

// Returns the whole file as bytes. A file that can't be opened gives no characters, so it ends up
// in the same branch as an empty one: exit status 2, which tells a bad KEYS_DIR from a failed
// example (1).
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  return text;
}

} // namespace

// Takes the examples one after another on this thread; hs_token and rs_token, made for the first
// checks, serve later ones as tokens to refuse. An exception from a throwing call, such as
// signature() without an error code, is not caught here and ends the run.
int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: run_examples KEYS_DIR\n";
    return 2;
  }
  using namespace jwt::params;
  const std::string keys = argv[1];
  const std::string rsa_private = read_file(keys + "/rsa2048_private.pem");
  const std::string rsa_public = read_file(keys + "/rsa2048_public.pem");
  // Fixed once for the tokens that take it as "exp", so their checks have to run within 60 seconds
  // of this line.
  const auto in_a_minute = std::chrono::system_clock::now() + std::chrono::minutes(1);
  // Shared by most calls below. The expected refusals leave it set, so a later check of !ec counts
  // on the calls before it having cleared the old error.
  std::error_code ec;

  // building_tokens.cpp: three tokens that verify with the matching keys.
  const std::vector<std::string> built = building_tokens(rsa_private);
  expect(built.size() == 3, "building_tokens makes three tokens");
  // The secret, audience and issuer repeat the literals inside building_tokens; a change there
  // needs the same change here. at(0) throws on an empty vector, since the size check above
  // doesn't stop the run.
  jwt::decode(built.at(0), algorithms({"HS256"}), ec, secret("my secret"), aud("example.org"),
              issuer("auth.example.org"));
  expect(!ec, "building_tokens: the HS256 token verifies");
  // Starts at 1 because element 0 is the HMAC token. Element 1 was signed from the PEM text and
  // element 2 from a parsed key, and the one public key must verify both.
  for (std::size_t i = 1; i < built.size(); ++i) {
    jwt::decode(built[i], algorithms({"RS256"}), ec, secret(rsa_public));
    expect(!ec, "building_tokens: the RS256 tokens verify");
  }

  // header_members.cpp: the members come back from decode under the token's typ.
  const std::vector<std::string> with_members = header_members(rsa_private);
  const jwt::jwt_object members = jwt::decode(with_members.at(0), algorithms({"RS256"}), ec,
                                              secret(rsa_public), typ({"at+jwt"}));
  // Compares the header as a whole, so an extra member would fail as well. Members come out in
  // name order (alg, kid, typ, x5t), not in the order header_members adds them, where x5t comes
  // before typ.
  expect(!ec && jwt::to_json_str(members.header()) ==
                    R"({"alg":"RS256","kid":"2024-06","typ":"at+jwt","x5t":"dGhpcyBpcyBub3Q"})",
         "header_members: kid, x5t and typ at+jwt");
  const jwt::jwt_object dpop = jwt::decode(with_members.at(1), algorithms({"RS256"}), ec,
                                           secret(rsa_public), typ({"dpop+jwt"}));
  // !ec comes first so that a refused token is never asked for "jwk"; at("kty") would throw on an
  // object without that member.
  expect(!ec && dpop.header().get_header_value<nlohmann::json>("jwk").at("kty") == "EC",
         "header_members: a jwk object and typ dpop+jwt");

  // key_sets.cpp: a token whose header names the kid of a key in the set.
  {
    const nlohmann::json jwk = nlohmann::json::parse(public_jwk(rsa_public));
    const std::string kid = jwk["kid"];
    const jwt::key signer = jwt::key::private_pem(rsa_private, ec);
    // Gives the base64url form that token parts need: the plain base64 text is rewritten in place,
    // and resize cuts it to the length the rewrite returns.
    const auto b64 = [](const std::string& bytes) {
      std::string t = jwt::base64_encode(bytes.data(), bytes.size());
      t.resize(jwt::base64_uri_encode(&t[0], t.size()));
      return t;
    };
    // Builds the compact token by hand, header.payload.signature, so that the caller picks the
    // kid. The signature covers the exact text of input, which is why the same string is signed
    // and then put in the token.
    const auto sign = [&](const std::string& token_kid) {
      const std::string input =
          b64(nlohmann::json{{"alg", "RS256"}, {"kid", token_kid}, {"typ", "JWT"}}.dump()) + "." +
          b64(R"({"sub":"alice"})");
      return input + "." + b64(signer.sign(jwt::algorithm::RS256, input).first);
    };
    // The inner braces turn the one JWK into an array, giving {"keys":[jwk]}.
    const std::string jwks = nlohmann::json{{"keys", {jwk}}}.dump();
    expect(verify_with_jwks(sign(kid), jwks), "verify_with_jwks: the kid of the set");
    // This token is signed by the very key in the set, so its refusal comes from the kid lookup
    // and not from the signature.
    expect(!verify_with_jwks(sign("other"), jwks), "verify_with_jwks: an unknown kid");
    // Declared before the cache, whose fetch function refers to it, so that it is destroyed after
    // the cache.
    int fetches = 0;
    const auto cache = provider_keys([&](std::error_code&) {
      ++fetches;
      return jwks;
    });
    // && runs the two verifications in order and reads fetches last. The first fills the cache and
    // the second is answered from it, well inside the 10 minute ttl, so the count stays at 1.
    expect(verify_with_cache(sign(kid), *cache) && verify_with_cache(sign(kid), *cache) &&
               fetches == 1,
           "verify_with_cache: one fetch for two tokens");
  }

  // decode_error_code.cpp
  jwt::jwt_object hs{algorithm("HS256"), secret("k"),
                     payload({{"iss", "auth.example.org"}, {"aud", "api"}})};
  hs.add_claim("exp", in_a_minute);
  // Used again below wherever a genuine token of the wrong algorithm is needed.
  const std::string hs_token = hs.signature();
  expect(accept(hs_token, "k"), "accept: a good token");
  expect(!accept(hs_token, "another key"), "accept: the wrong key");

  // decode_throwing.cpp
  jwt::jwt_object rs{algorithm("RS256"), secret(rsa_private), payload({{"sub", "s"}})};
  // Carries only "sub": enough where the signature decides, as in accept_rs256, but refused by
  // subjects, which wants an issuer and audience too.
  const std::string rs_token = rs.signature();
  expect(accept_rs256(rs_token, rsa_public), "accept_rs256: a good token");
  // accept_rs256 prints the reason for each refusal to std::cerr, so a good run writes there too;
  // only lines starting with FAILED count against it.
  expect(!accept_rs256(hs_token, rsa_public), "accept_rs256: an HS256 token");
  expect(!accept_rs256("not a token", rsa_public), "accept_rs256: not a token");

  // error_conditions.cpp
  expect(respond({}) == "accept", "respond: no error");
  // The enumerators convert to std::error_code. This one and the AlgorithmErrc below belong to
  // different enums, yet both must match the one condition signature_invalid that respond tests.
  expect(respond(jwt::VerificationErrc::InvalidSignature) == "log a forgery",
         "respond: HMAC forgery");
  expect(respond(jwt::AlgorithmErrc::VerificationErr) == "log a forgery", "respond: RSA forgery");
  expect(respond(jwt::VerificationErrc::TokenExpired) == "ask for a new token", "respond: expired");
  // Matches neither condition in respond, so it reaches the final "reject".
  expect(respond(jwt::DecodeErrc::JsonParseFailed) == "reject", "respond: malformed");

  // parsed_keys.cpp
  expect(parsed_keys(rsa_private, rsa_public, "shared", "header.payload"), "parsed_keys");

  // performance.cpp
  expect(count_valid(rsa_public, {rs_token, hs_token, rs_token + "x", rs_token}) == 2,
         "count_valid");

  // verifier.cpp: only the token with the expected issuer, audience and claims.
  jwt::jwt_object good{algorithm("RS256"), secret(rsa_private),
                       payload({{"iss", "https://auth.example"}, {"aud", "api"}, {"sub", "ann"}})};
  good.add_claim("exp", in_a_minute);
  // Has the issuer and audience of good but no "exp", the one thing that should keep "bo" out of
  // the result.
  jwt::jwt_object no_exp{algorithm("RS256"), secret(rsa_private),
                         payload({{"iss", "https://auth.example"}, {"aud", "api"}, {"sub", "bo"}})};
  // Of the four, only good may give a subject: no_exp lacks the expiry, rs_token has neither
  // issuer nor audience, and hs_token is not RS256.
  const std::vector<std::string> subs =
      subjects(rsa_public, {good.signature(), no_exp.signature(), rs_token, hs_token});
  expect(subs == std::vector<std::string>{"ann"}, "subjects");

  // replay_cache.cpp: a token once, then its replay; one without "jti".
  {
    const std::string hmac = "replay-example-secret-of-32-bytes!";
    jwt::jwt_object once{algorithm("HS256"), secret(hmac), payload({{"jti", "t-1"}})};
    once.add_claim("exp", in_a_minute);
    jwt::jwt_object no_jti{algorithm("HS256"), secret(hmac), payload({{"sub", "x"}})};
    no_jti.add_claim("exp", in_a_minute);
    // Signed once and passed twice, so both uses carry the same "jti".
    const std::string t = once.signature();
    // use_once makes a new cache on each call, so the token and its replay have to be in the same
    // list. The third token has no "jti" to record and must be refused, not let through
    // unrecorded.
    expect(use_once(hmac, {t, t, no_jti.signature()}) ==
               std::vector<std::string>{"accepted", "replayed", "refused: missing required claim"},
           "use_once");
  }

  // external_signer.cpp: a key service answering on its thread, one that
  // never answers (the timeout cancels), one signing with another key.
  {
    const jwt::key ec_private = jwt::key::private_pem(read_file(keys + "/ec256_private.pem"), ec);
    const jwt::key ec_public = jwt::key::public_pem(read_file(keys + "/ec256_public.pem"), ec);
    const jwt::key other = jwt::key::private_pem(read_file(keys + "/ec256b_private.pem"), ec);
    // Owns the service threads. It is declared before the clients that refer to it and joined
    // below, since destroying a std::thread that is still joinable ends the program.
    std::vector<std::thread> answering;
    // Makes a key service that signs with k. The client keeps its own copy of the key, and each
    // request starts a thread, so the answer comes from outside the caller's thread.
    const auto service = [&answering](const jwt::key& k) -> kms_client {
      return [&answering, k](const std::string& input, kms_answer answer) {
        // Copies the key, input and completion, because the references passed in may be gone by
        // the time the thread runs.
        answering.emplace_back([k, input, answer] {
          std::error_code e;
          const std::string jose = k.sign(jwt::algorithm::ES256, input).first;
          // sign returns the JOSE form, r and s side by side, while sign_with_kms declares its
          // signer's output as DER, hence the conversion.
          answer(jwt::ecdsa_jose_to_der(jose, jwt::algorithm::ES256, e), e);
        });
      };
    };
    // The 60 seconds are only an upper bound: the wait in sign_with_kms ends as soon as the
    // handler has run.
    const std::string token =
        sign_with_kms(service(ec_private), ec_public, std::chrono::seconds(60), ec);
    jwt::decode(token, algorithms({"ES256"}), ec, key(ec_public));
    expect(!ec, "sign_with_kms: the key service's token verifies");
    // A well-formed ES256 signature, but from a key that doesn't match ec_public, so the check
    // through verify_with has to catch it before a token is returned.
    sign_with_kms(service(other), ec_public, std::chrono::seconds(60), ec);
    expect(ec == jwt::AlgorithmErrc::SignerOutputUnverified, "sign_with_kms: another key");
    for (std::thread& t : answering) {
      t.join();
    }
    // Keeps the completion without calling it until the block ends, so that the 10 ms timeout is
    // what finishes the operation.
    kms_answer kept;
    const std::string none =
        sign_with_kms([&kept](const std::string&, kms_answer answer) { kept = std::move(answer); },
                      ec_public, std::chrono::milliseconds(10), ec);
    expect(none.empty() && ec == std::errc::operation_canceled, "sign_with_kms: the timeout");
  }

  // token_profiles.cpp: an access token and an ID token, each checked by its profile.
  {
    const jwt::key ec_private = jwt::key::private_pem(read_file(keys + "/ec256_private.pem"), ec);
    const jwt::key ec_public = jwt::key::public_pem(read_file(keys + "/ec256_public.pem"), ec);
    // Whole seconds since the epoch, the form JWT time claims take; the claims below are plain
    // JSON, so they need a number and not a time_point.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Signs the claims under a chosen "typ", so the same claims can be presented as an access
    // token or as an ordinary JWT.
    const auto sign = [&](const char* typ, nlohmann::json claims) {
      return jwt::sign_jws(claims.dump(), algorithm("ES256"), key(ec_private),
                           headers(nlohmann::json{{"typ", typ}}));
    };
    const nlohmann::json at = {{"iss", "https://auth.example.com"},
                               {"aud", "https://api.example.com"},
                               {"sub", "alice"},
                               {"client_id", "client-1"},
                               {"exp", now + 60},
                               {"iat", now},
                               {"jti", "a1"}};
    const jwt::verifier v = access_token_verifier(ec_public);
    v.decode(sign("at+jwt", at), ec);
    expect(!ec, "access_token_verifier: an access token");
    // Same claims and key as the accepted token; only "typ" differs, so the profile must refuse it
    // on that alone.
    v.decode(sign("JWT", at), ec);
    expect(ec == jwt::DecodeErrc::TypeMismatch, "access_token_verifier: typ JWT");
    // Not const, because "auth_time" is moved back further down. Here "aud" names the client,
    // where the access token names the API.
    nlohmann::json id = {{"iss", "https://auth.example.com"},
                         {"aud", "client-1"},
                         {"sub", "alice"},
                         {"nonce", "n-1"},
                         {"exp", now + 60},
                         {"iat", now},
                         {"auth_time", now - 60}};
    const nlohmann::json jwk =
        nlohmann::json::parse(public_jwk(read_file(keys + "/ec256_public.pem")));
    const jwt::key_set set = jwt::key_set::from_jwks(nlohmann::json{{"keys", {jwk}}}.dump(), ec);
    expect(check_id_token(sign("JWT", id), set, "n-1") == "accept", "check_id_token: accept");
    // The token still says n-1 while n-2 is expected. The answer names the claim first, then the
    // error's message.
    expect(check_id_token(sign("JWT", id), set, "n-2") == "nonce: invalid nonce",
           "check_id_token: another nonce");
    // A login 60 seconds old was accepted above and one 700 seconds old must be refused, so the
    // age limit in check_id_token has to lie between the two.
    id["auth_time"] = now - 700;
    expect(check_id_token(sign("JWT", id), set, "n-1") == "auth_time: token too old",
           "check_id_token: an old login");
  }

  // nested_tokens.cpp: a nested token opened; a signed one alone refused.
  {
    const jwt::key issuer_private = jwt::key::private_pem(rsa_private, ec);
    const jwt::key issuer_public = jwt::key::public_pem(rsa_public, ec);
    // A second RSA pair, distinct from the issuer's, so that mixing up the signing and the
    // encryption key makes the example fail.
    const jwt::key recipient_private =
        jwt::key::private_pem(read_file(keys + "/rsa2048b_private.pem"), ec);
    const jwt::key recipient_public =
        jwt::key::public_pem(read_file(keys + "/rsa2048b_public.pem"), ec);
    std::string kid;
    const std::string token = nested_token(issuer_private, recipient_public);
    // The call on the left runs first and fills kid, which the right side then compares.
    expect(nested_subject(token, issuer_public, recipient_private, kid) == "alice" &&
               kid == "enc-2025",
           "nested_subject: the nested token");
    // Its issuer, key and claims are those nested_subject accepts, so the missing encryption is
    // the only ground for refusal.
    const jwt::jwt_object signed_only{algorithm("RS256"), key(issuer_private),
                                      payload({{"sub", "alice"}, {"iss", "auth.example"}})};
    expect(nested_subject(signed_only.signature(), issuer_public, recipient_private, kid) ==
               "refused: malformed encrypted token",
           "nested_subject: a signed token alone");
  }

  // encrypted_tokens.cpp: the content comes back with the private key.
  expect(seal_and_open(jwt::key::public_pem(rsa_public, ec),
                       jwt::key::private_pem(rsa_private, ec)) == "any bytes",
         "seal_and_open: RSA-OAEP-256 and A256GCM");

  // Any number of failures gives 1. Returning the count itself would look like success at 256 on
  // systems that keep only the low eight bits.
  return failures == 0 ? 0 : 1;
}

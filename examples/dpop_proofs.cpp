#include <jwt/jwt.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

// The client: a proof for one request, signed with the client's own key.
std::string proof_for(const jwt::key& client_key, const std::string& access_token,
                      std::error_code& ec) {
  jwt::dpop::proof_options o;
  o.access_token = access_token; // adds "ath"
  return jwt::dpop::make_proof(client_key, "POST", "https://rs.example/orders", ec, o);
}

// The resource server: the proof checked against the request, then the
// access token's "cnf" against the proof's key.
bool accept(const std::string& proof, const std::string& access_token,
            const nlohmann::json& access_token_claims, jwt::replay_cache& seen) {
  jwt::dpop::expectations want;
  want.htm = "POST";
  want.htu = "https://rs.example/orders";
  want.access_token = access_token; // "ath" must hash it
  want.replay = &seen;              // "jti" must be new
  std::error_code ec;
  const std::string jkt = jwt::dpop::verify_proof(proof, want, ec);
  return !ec && jwt::dpop::bound(access_token_claims, jkt); // "cnf": {"jkt": jkt}
}

int main(int argc, char* argv[]) {
  std::ifstream in(argc > 1 ? argv[1] : "client_private.pem", std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::error_code ec;
  const jwt::key client_key = jwt::key::private_pem(pem, ec);
  const std::string access_token = "Kz~8mXK1EalYznwH-LC-1fBAo.4Ljp~zsPE_NeO.gxU";
  const nlohmann::json claims = {{"sub", "alice"}, {"cnf", {{"jkt", client_key.thumbprint()}}}};

  jwt::memory_replay_cache seen(100000);
  const std::string proof = proof_for(client_key, access_token, ec);
  const bool first = accept(proof, access_token, claims, seen);
  const bool replayed = accept(proof, access_token, claims, seen); // the same jti again
  std::cout << "first use " << first << ", replayed " << replayed << "\n";
  return first && !replayed ? 0 : 1;
}

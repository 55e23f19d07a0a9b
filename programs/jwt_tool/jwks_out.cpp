// jwks_out.cpp - `jwt key --jwks FILE...`: one JWK Set of the public keys of
// several key files, each under its own kid.
#include "tool.hpp"

#include <iostream>
#include <map>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

int run_key_set(const std::vector<std::string>& files) {
  json list = json::array();
  std::map<std::string, std::string> origin_of_kid;
  for (const std::string& file : files) {
    public_jwk entry = public_jwk_of_file(file);
    const std::string& kid = entry.kid;
    json& jwk = entry.jwk;
    // A kid on two entries makes the set useless for that kid.
    const auto seen = origin_of_kid.emplace(kid, entry.origin);
    if (!seen.second) {
      throw input_error(entry.origin + " has the kid " + in_quotes(kid) + " of " +
                        seen.first->second + " (the same key, or give each JWK its own kid)");
    }
    list.push_back(std::move(jwk));
  }
  // What is printed is a set the library reads back whole, as a verifier
  // that fetches it will.
  jwt::key_set::read_options public_only;
  public_only.public_only = true;
  std::error_code ec;
  const jwt::key_set set = jwt::key_set::from_jwks(json{{"keys", list}}, ec, public_only);
  if (ec || set.size() != list.size()) {
    throw input_error("the key files make no readable JWK Set (" +
                      (ec ? ec.message() : std::string("a key was skipped")) + ")");
  }
  std::cout << json_text(set.to_jwks()) << "\n";
  return exit_ok;
}

} // namespace jwt_tool

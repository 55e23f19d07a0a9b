// decode.cpp - jwt decode: a token's header and claims shown as they are,
// with its times and what the library makes of it; nothing is verified.
#include "tool.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// A decoded segment: its JSON value if it is JSON, and why it is no JSON
/// object if it is none.
struct segment {
  bool parsed = false;
  json value;
  std::string error;
  std::vector<std::string> repeated;
};

segment decode_segment(jwt::string_view text, const char* name) {
  segment s;
  const std::string bytes = jwt::base64_uri_decode(text.data(), text.size());
  s.parsed = parse_json_bounded(bytes, s.value, s.error, &s.repeated);
  if (!s.parsed) {
    s.error =
        std::string("the ") + name + " segment is not Base64URL-encoded JSON (" + s.error + ")";
  } else if (!s.value.is_object()) {
    s.error = std::string("the ") + name + " is not a JSON object but " + s.value.type_name();
  }
  return s;
}

void print_times(const json& claims, std::int64_t now) {
  if (!claims.is_object()) {
    return;
  }
  bool heading = false;
  for (const char* name : {"exp", "nbf", "iat"}) {
    const auto it = claims.find(name);
    if (it == claims.end()) {
      continue;
    }
    if (!heading) {
      std::cout << "\nTimes (UTC):\n";
      heading = true;
    }
    std::cout << "  " << name << "  ";
    std::cout << describe_date(*it, now);
    std::cout << "\n";
  }
}

/// library_note is what the library makes of the token before a key is
/// involved (its shape, header and payload; claims are not checked), or "".
std::string library_note(const std::string& token, jwt::string_view payload_segment) {
  std::vector<std::string> every_algorithm{"none"};
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    every_algorithm.emplace_back(row.name);
  }
  std::error_code ec;
  (void)jwt::decode(token, jwt::params::algorithms(every_algorithm), ec,
                    jwt::params::verify(false));
  if (ec == jwt::AlgorithmErrc::NoneAlgorithmUsed) {
    return "the token is unsigned (alg none); jwt verify never accepts it";
  }
  if (ec == jwt::DecodeErrc::KeyNotPresent) {
    // The library reads the payload only after the signature; what it would
    // make of this one once the signature holds:
    jwt::jwt_payload payload;
    payload.decode(payload_segment, ec);
  }
  return ec ? "jwt verify refuses this token whatever the key: " + ec.message() : "";
}

/// signed_malformed_line is the message for a token that decode cannot show whole:
/// the library's record when it finds the token malformed, in the words of
/// jwt verify (refusal_text), and `fallback` otherwise. jwt::decode's record
/// covers the split and the header; a payload, which jwt::decode reads only
/// after the signature, gets the record of decode_unverified.
std::string signed_malformed_line(const std::string& token, const std::string& fallback) {
  std::vector<std::string> every_algorithm{"none"};
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    every_algorithm.emplace_back(row.name);
  }
  jwt::limits bounds = jwt::limits::unlimited();
  bounds.token_bytes = max_token_bytes;
  std::error_code ec;
  jwt::failure why;
  (void)jwt::decode(token, jwt::params::algorithms(every_algorithm), ec, jwt::params::verify(false),
                    jwt::params::typ_optional(true), jwt::params::limits(bounds),
                    jwt::params::explain(why));
  if (why.failed() && why.condition == jwt::condition::malformed) {
    return "jwt: " + refusal_text(why, now_seconds());
  }
  (void)jwt::dangerous::decode_unverified(token, ec, why);
  if (why.failed() && token.size() <= jwt::limits::defaults().token_bytes) {
    return "jwt: " + refusal_text(why, now_seconds());
  }
  return "jwt: malformed token: " + fallback;
}

/// malformed_line is signed_malformed_line, with a note for an encrypted token.
std::string malformed_line(const std::string& token, const std::string& fallback) {
  // Five segments: an encrypted token, which only its key opens.
  if (std::count(token.begin(), token.end(), '.') == 4) {
    return signed_malformed_line(token, fallback) +
           "; it is an encrypted token: open it with jwt decrypt";
  }
  return signed_malformed_line(token, fallback);
}

int run_decode_json(const std::string& token) {
  json report = json::object();
  const auto dots = std::count(token.begin(), token.end(), '.');
  report["header"] = nullptr;
  report["claims"] = nullptr;
  if (dots < 2) {
    report["error"] =
        "a token is three segments joined by \".\", this text has " + std::to_string(dots + 1);
    std::cout << json_text(report) << "\n";
    std::cerr << malformed_line(token, report["error"].get<std::string>()) << "\n";
    return exit_refused;
  }
  const auto parts = jwt::jwt_object::three_parts(token);
  const segment header = decode_segment(parts[0], "header");
  const segment claims = decode_segment(parts[1], "payload");
  if (header.parsed) {
    report["header"] = header.value;
  }
  if (claims.parsed) {
    report["claims"] = claims.value;
  }
  for (const segment* s : {&header, &claims}) {
    if (!s->error.empty()) {
      report["error"] = s->error;
      std::cout << json_text(report) << "\n";
      std::cerr << malformed_line(token, s->error) << "\n";
      return exit_refused;
    }
  }
  report["error"] = nullptr;
  report["signature_length"] = parts[2].size();
  report["repeated_claims"] = claims.repeated;
  const std::string note = library_note(token, parts[1]);
  report["note"] = note.empty() ? json(nullptr) : json(note);
  report["verified"] = false;
  std::cout << json_text(report) << "\n";
  return exit_ok;
}

} // namespace

int run_decode(bool given, const std::string& argument, bool as_json) {
  const std::string token = read_token(given, argument, false);
  if (as_json) {
    return run_decode_json(token);
  }
  const auto dots = std::count(token.begin(), token.end(), '.');
  if (dots < 2) {
    std::cerr << malformed_line(token, "a token is three segments joined by \".\", this text has " +
                                           std::to_string(dots + 1))
              << "\n";
    return exit_refused;
  }
  const auto parts = jwt::jwt_object::three_parts(token);
  const segment header = decode_segment(parts[0], "header");
  const segment claims = decode_segment(parts[1], "payload");

  if (header.parsed) {
    std::cout << "Header:\n" << json_text(header.value) << "\n";
  }
  if (claims.parsed) {
    std::cout << (header.parsed ? "\n" : "") << "Claims:\n" << json_text(claims.value) << "\n";
  }
  // A token whose header or payload is no JSON object is reported as
  // malformed after whatever part of it could be shown.
  for (const segment* s : {&header, &claims}) {
    if (!s->error.empty()) {
      std::cout.flush();
      std::cerr << malformed_line(token, s->error) << "\n";
      return exit_refused;
    }
  }

  print_times(claims.value, now_seconds());
  for (const auto& name : claims.repeated) {
    std::cout << "\nNote: the payload names the claim " << json_line(json(name))
              << " more than once.\n";
  }
  std::cout << "\nSignature: ";
  if (parts[2].empty()) {
    std::cout << "empty\n";
  } else {
    std::cout << parts[2].size() << " characters\n";
  }

  const std::string note = library_note(token, parts[1]);
  if (!note.empty()) {
    std::cout << "Note: " << note << ".\n";
  }
  std::cout << "\nNOT VERIFIED: neither the signature nor any claim (exp, nbf, iss, aud) was "
               "checked. Use jwt verify to check a token.\n";
  return exit_ok;
}

} // namespace jwt_tool

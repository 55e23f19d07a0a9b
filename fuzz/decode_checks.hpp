// What every call of jwt::decode must satisfy, whatever the token text; shared
// by the two decode fuzz targets.
#ifndef JWT_FUZZ_DECODE_CHECKS_HPP
#define JWT_FUZZ_DECODE_CHECKS_HPP

#include <jwt/jwt.hpp>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_common.hpp"

namespace fuzz {

/// Every algorithm name the library knows: none and the table's signing
/// algorithms.
inline const std::vector<std::string>& all_algorithms() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v = {"none"};
    for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
      v.emplace_back(row.name);
    }
    return v;
  }();
  return names;
}

/// The allowed lists every token is decoded with: each algorithm alone, the
/// names in other letter cases, mixtures that put an HMAC name next to an
/// asymmetric one (the algorithm-confusion shape), all of them, and names
/// the library does not know.
inline const std::vector<std::vector<std::string>>& allowed_lists() {
  static const std::vector<std::vector<std::string>> lists = [] {
    std::vector<std::vector<std::string>> v;
    for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
      v.push_back({row.name});
    }
    const std::vector<std::vector<std::string>> more = {
        {"none"},
        {""},
        {"hs256", "NONE"},
        {"RS256", "HS256"},
        {"ES256", "HS256"},
        all_algorithms(),
        {"HS999", "RS", "none "},
    };
    v.insert(v.end(), more.begin(), more.end());
    return v;
  }();
  return lists;
}

/// lists_for gives the allowed lists to decode one input with. The corpus
/// replay (every normal build) takes all of them. Under libFuzzer, where
/// speed finds bugs, an input gets the list of all names plus one more
/// picked by a hash of its bytes, so that mutations spread over every list.
inline std::vector<const std::vector<std::string>*> lists_for(const std::string& input) {
  const auto& all = allowed_lists();
  std::vector<const std::vector<std::string>*> picked;
#ifdef JWT_FUZZ_LIBFUZZER
  picked.push_back(&all_algorithms());
  picked.push_back(&all[std::hash<std::string>()(input) % all.size()]);
#else
  (void)input;
  for (const auto& list : all) {
    picked.push_back(&list);
  }
#endif
  return picked;
}

inline bool in_list(jwt::algorithm alg, const std::vector<std::string>& list) {
  for (const auto& name : list) {
    if (jwt::str_to_alg(name) == alg) {
      return true;
    }
  }
  return false;
}

/// segments_canonical: the header and payload segments of a token with two
/// dots are canonical unpadded Base64URL.
inline bool segments_canonical(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  return jwt::is_canonical_base64url(token.data(), first) &&
         jwt::is_canonical_base64url(token.data() + first + 1, second - first - 1);
}

/// decode_both runs the error-code form of decode and then the throwing form
/// with the same holders; the throwing form must throw exactly when the
/// error-code form reports, with the same code, and throw nothing else. A
/// jwt::verifier made of the same holders must give the same code and the
/// same header and payload. A token that passes has canonical header and
/// payload segments.
template <typename... Holders>
std::error_code decode_both(const std::string& token, const std::vector<std::string>& list,
                            jwt::jwt_object& out, Holders... holders) {
  std::error_code ec;
  no_throw("decode(ec)",
           [&] { out = jwt::decode(token, jwt::params::algorithms(list), ec, holders...); });
  throwing_form_agrees("throwing decode", ec, [&] {
    (void)jwt::decode(token, jwt::params::algorithms(list), holders...);
  });
  check(ec.value() != 0 || segments_canonical(token),
        "a token passed with a segment not canonical Base64URL");
  no_throw("verifier", [&] {
    const jwt::verifier v{jwt::params::algorithms(list), holders...};
    std::error_code by_verifier;
    const jwt::jwt_object obj = v.decode(token, by_verifier);
    check(by_verifier == ec, "jwt::verifier and jwt::decode disagree",
          describe(by_verifier) + " vs " + describe(ec));
    check(obj.header().create_json_obj() == out.header().create_json_obj() &&
              obj.payload().create_json_obj() == out.payload().create_json_obj(),
          "jwt::verifier and jwt::decode return different objects");
  });
  return ec;
}

/// check_success: a token that decoded without error names an algorithm
/// that the list allows and that is not none.
inline void check_success(const jwt::jwt_object& obj, const std::vector<std::string>& list) {
  const jwt::algorithm alg = obj.header().algo();
  check(alg != jwt::algorithm::NONE, "an unsigned token passed");
  check(in_list(alg, list), "a token passed with an algorithm outside the allowed list");
}

/// signing_input is the text before the second "." of a token that has two.
inline std::string signing_input(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  return token.substr(0, second);
}

inline std::string signature_segment(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  return token.substr(second + 1);
}

} // namespace fuzz

#endif // JWT_FUZZ_DECODE_CHECKS_HPP

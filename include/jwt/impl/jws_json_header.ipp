// jwt/impl/jws_json_header.ipp - the quick reading of a protected header in
// the plain shape that signers write, for jwt::verify_jws_json: an object of
// string members, {"alg":"HS256","kid":"k1"}, read without the JSON parser
// and turned into a jwt_header without a second parse. Any other header is
// read by the parser and by read_jws_header, which give the verdicts.
#ifndef JWT_IMPL_JWS_JSON_HEADER_IPP
#define JWT_IMPL_JWS_JSON_HEADER_IPP

#include <string>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/jws.ipp>
#include <jwt/json.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// read_plain_header stores in `out` the object that `text` holds when it
/// is an object of string members whose names and values are printable
/// ASCII without escapes (any JSON whitespace between the tokens) and no
/// name repeats: the value the JSON parser builds for it. Any other text
/// gives false and leaves `out` alone.
JWT_DECL bool read_plain_header(const std::string& text, nlohmann::json& out);

/// quick_jws_header fills `header` from `members`, an object that
/// read_plain_header made, as read_jws_header fills it from the same
/// header's segment, and returns true; it does so only when that reading
/// succeeds: "alg" names an algorithm other than none, no "crit" or "b64",
/// and a "typ" (or none) that params::typ, when given, accepts. Otherwise
/// false, `header` unchanged.
JWT_DECL bool quick_jws_header(const nlohmann::json& members, const jws_verify_params& settings,
                               jwt_header& header);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_HEADER_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_JSON_HEADER_IPP_DEFINITIONS
#define JWT_IMPL_JWS_JSON_HEADER_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool read_plain_header(const std::string& text, nlohmann::json& out) {
  const char* p = text.data();
  const char* const end = p + text.length();
  const auto skip_space = [&p, end] {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
  };
  const auto take = [&p, end, &skip_space](char c) {
    skip_space();
    if (p == end || *p != c) {
      return false;
    }
    ++p;
    return true;
  };
  // A string of bytes 0x20-0x7e other than '"' and '\\', with its quotes.
  const auto plain = [&p, end, &take](std::string& token) {
    if (!take('"')) {
      return false;
    }
    const char* const first = p;
    while (p != end && *p != '"') {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c > 0x7e || c == '\\') {
        return false;
      }
      ++p;
    }
    if (p == end) {
      return false;
    }
    token.assign(first, static_cast<std::size_t>(p - first));
    ++p;
    return true;
  };
  nlohmann::json object = nlohmann::json::object();
  auto& members = object.get_ref<nlohmann::json::object_t&>();
  if (!take('{')) {
    return false;
  }
  if (!take('}')) {
    std::string name;
    std::string value;
    do {
      if (!plain(name) || !take(':') || !plain(value)) {
        return false;
      }
      // Signers write the names in ascending order: the end is the hint.
      const std::size_t before = members.size();
      members.emplace_hint(members.end(), std::move(name), std::move(value));
      if (members.size() == before) {
        return false; // a repeated name
      }
    } while (take(','));
    if (!take('}')) {
      return false;
    }
  }
  skip_space();
  if (p != end) {
    return false;
  }
  adopt_members(object); // the members were put into the object directly
  out = std::move(object);
  return true;
}

JWT_DECL bool quick_jws_header(const nlohmann::json& members, const jws_verify_params& settings,
                               jwt_header& header) {
  const auto& object = members.get_ref<const nlohmann::json::object_t&>();
  const std::string* alg_text = nullptr;
  const std::string* typ_text = nullptr;
  for (const auto& member : object) {
    const std::string& name = member.first;
    if (name == "alg") {
      alg_text = member.second.get_ptr<const std::string*>();
    } else if (name == "typ") {
      typ_text = member.second.get_ptr<const std::string*>();
    } else if (name == "crit" || name == "b64") {
      return false;
    }
  }
  const algorithm alg = alg_text == nullptr ? algorithm::UNKN : str_to_alg(*alg_text);
  if (alg == algorithm::UNKN || alg == algorithm::NONE) {
    return false;
  }
  // Every member is a string: without params::typ any "typ" is accepted,
  // with it the policy decides.
  if (settings.typ_given && (typ_text == nullptr ? !settings.decode.typ.optional
                                                 : !typ_accepted(*typ_text, settings.decode.typ))) {
    return false;
  }
  jwt_header read(alg);
  if (typ_text != nullptr && *typ_text == "JWT" && object.size() == 2) {
    header = std::move(read); // a new header's members: "typ":"JWT"
    return true;
  }
  if (typ_text == nullptr) {
    read.remove_header("typ");
  }
  for (const auto& member : object) {
    if (member.first != "alg") {
      read.add_header(string_view(member.first), member.second, true);
    }
  }
  header = std::move(read);
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_HEADER_IPP_DEFINITIONS
#endif

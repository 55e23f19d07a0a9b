// jwt/impl/dpop_claims.ipp - the claims of a DPoP proof as verify_proof
// reads them: a quick scan of the flat object that make_proof writes, and
// the JSON parser for any other text, both giving the same dpop_claims.
#ifndef JWT_IMPL_DPOP_CLAIMS_IPP
#define JWT_IMPL_DPOP_CLAIMS_IPP

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// dpop_claims are the claims of a proof that verify_proof checks. A
/// string claim is null when absent or not a string; `iat_number` is false
/// when "iat" is absent or not a number. The views point into the text or
/// the JSON value they were read from.
struct dpop_claims {
  const char* htm = nullptr;
  std::size_t htm_size = 0;
  const char* htu = nullptr;
  std::size_t htu_size = 0;
  const char* jti = nullptr;
  std::size_t jti_size = 0;
  const char* ath = nullptr;
  std::size_t ath_size = 0;
  const char* nonce = nullptr;
  std::size_t nonce_size = 0;
  bool iat_number = false;
  double iat = 0;
};

/// dpop_same is true when the `size` bytes at `data` are `text`.
inline bool dpop_same(const char* data, std::size_t size, std::string_view text) noexcept {
  return std::string_view(data, size).compare(text) == 0;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DPOP_CLAIMS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DPOP_CLAIMS_IPP_DEFINITIONS
#define JWT_IMPL_DPOP_CLAIMS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// dpop_claim_slot is the place of a string claim named `name` in `out`,
/// or null for a name verify_proof does not read.
inline const char** dpop_claim_slot(std::string_view name, dpop_claims& out,
                                    std::size_t*& size) noexcept {
  struct slot {
    const char* name;
    const char* dpop_claims::*data;
    std::size_t dpop_claims::*size;
  };
  static constexpr slot slots[] = {{"htm", &dpop_claims::htm, &dpop_claims::htm_size},
                                   {"htu", &dpop_claims::htu, &dpop_claims::htu_size},
                                   {"jti", &dpop_claims::jti, &dpop_claims::jti_size},
                                   {"ath", &dpop_claims::ath, &dpop_claims::ath_size},
                                   {"nonce", &dpop_claims::nonce, &dpop_claims::nonce_size}};
  for (const slot& s : slots) {
    if (name.compare(s.name) == 0) {
      size = &(out.*s.size);
      return &(out.*s.data);
    }
  }
  return nullptr;
}

/// dpop_scan_claims reads `text` when it is an object whose members are
/// strings of printable ASCII without escapes or integers of 1 to 15 digits
/// without a sign or leading zero, no name repeated, with any JSON
/// whitespace between the tokens: what the JSON parser reads from it.
/// Any other text gives false, `out` unchanged.
inline bool dpop_scan_claims(const std::string& text, dpop_claims& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto take = [&p, end](char c) {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
    if (p == end || *p != c) {
      return false;
    }
    ++p;
    return true;
  };
  const auto plain = [&p, end](std::string_view& token) {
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
    token = std::string_view(first, static_cast<std::size_t>(p - first));
    ++p;
    return true;
  };
  dpop_claims read;
  bool iat_seen = false;
  // The names seen, for the repeats: a proof holds a handful of members.
  std::string_view seen[16];
  std::size_t seen_count = 0;
  if (!take('{')) {
    return false;
  }
  if (!take('}')) {
    do {
      std::string_view name;
      if (!take('"') || !plain(name) || !take(':')) {
        return false;
      }
      for (std::size_t i = 0; i < seen_count; ++i) {
        if (seen[i].compare(name) == 0) {
          return false;
        }
      }
      if (seen_count == sizeof(seen) / sizeof(seen[0])) {
        return false;
      }
      seen[seen_count++] = name;
      std::size_t* size = nullptr;
      const char** slot = dpop_claim_slot(name, read, size);
      if (take('"')) {
        std::string_view value;
        if (!plain(value)) {
          return false;
        }
        if (slot != nullptr) {
          *slot = value.data();
          *size = value.size();
        }
        continue;
      }
      // take('"') has skipped the whitespace before the value.
      if (p == end || *p < '1' || *p > '9') {
        return false;
      }
      std::uint64_t number = 0;
      std::size_t digits = 0;
      while (p != end && *p >= '0' && *p <= '9') {
        if (++digits > 15) {
          return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
      }
      if (p != end && (*p == '.' || *p == 'e' || *p == 'E')) {
        return false;
      }
      if (name.compare("iat") == 0) {
        iat_seen = true;
        read.iat = static_cast<double>(number);
      }
    } while (take(','));
    if (!take('}')) {
      return false;
    }
  }
  while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
    ++p;
  }
  if (p != end) {
    return false;
  }
  read.iat_number = iat_seen;
  out = read;
  return true;
}

/// dpop_json_claims reads the claims of `claims`, an object the JSON
/// parser built; the views point into it.
inline void dpop_json_claims(const nlohmann::json& claims, dpop_claims& out) {
  for (const auto& member : claims.items()) {
    std::size_t* size = nullptr;
    const char** slot = dpop_claim_slot(member.key(), out, size);
    if (slot != nullptr && member.value().is_string()) {
      const std::string& value = member.value().get_ref<const std::string&>();
      *slot = value.data();
      *size = value.size();
    } else if (member.key() == "iat" && member.value().is_number()) {
      out.iat_number = true;
      out.iat = member.value().get<double>();
    }
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DPOP_CLAIMS_IPP_DEFINITIONS
#endif

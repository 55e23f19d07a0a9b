// jwt/impl/jwt.ipp - inline definitions of the token model.
#ifndef JWT_IMPL_JWT_IPP
#define JWT_IMPL_JWT_IPP

#include <cassert>

namespace jwt {

// --- Vocabulary ------------------------------------------------------------

inline type str_to_type(string_view typ) noexcept {
  assert(typ.length() && "Empty type string");
  if (detail::iequals_lower(typ, "jwt")) {
    return type::JWT;
  }
  assert(0 && "Code not reached");
  return type::JWT;
}

inline string_view type_to_str(type typ) noexcept {
  switch (typ) {
  case type::JWT:
    return "JWT";
  }
  assert(0 && "Unknown type");
  return "JWT";
}

inline string_view reg_claims_to_str(registered_claims claim) noexcept {
  switch (claim) {
  case registered_claims::expiration:
    return "exp";
  case registered_claims::not_before:
    return "nbf";
  case registered_claims::issuer:
    return "iss";
  case registered_claims::audience:
    return "aud";
  case registered_claims::issued_at:
    return "iat";
  case registered_claims::subject:
    return "sub";
  case registered_claims::jwt_id:
    return "jti";
  }
  assert(0 && "Not a registered claim");
  return "";
}

namespace detail {

inline bool json_depth_within(string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.length(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i; // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
    case '"':
      in_string = true;
      break;
    case '[':
    case '{':
      if (++depth > limit) {
        return false;
      }
      break;
    case ']':
    case '}':
      if (depth != 0) {
        --depth;
      }
      break;
    default:
      break;
    }
  }
  return true;
}

/// depth_limited_dom builds the DOM as nlohmann::json::parse does and counts
/// the open arrays and objects on the way: the parse stops as soon as more
/// than `limit` are open, so the nesting needs no scan of its own. Parse
/// errors are reported by returning false, never thrown.
class depth_limited_dom {
 public:
  using dom = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  depth_limited_dom(nlohmann::json& root, std::size_t limit)
      : dom_(root, /*allow_exceptions=*/false), limit_(limit) {}

  bool null() { return dom_.null(); }
  bool boolean(bool val) { return dom_.boolean(val); }
  bool number_integer(number_integer_t val) { return dom_.number_integer(val); }
  bool number_unsigned(number_unsigned_t val) { return dom_.number_unsigned(val); }
  bool number_float(number_float_t val, const string_t& s) { return dom_.number_float(val, s); }
  bool string(string_t& val) { return dom_.string(val); }
  bool binary(binary_t& val) { return dom_.binary(val); }
  bool key(string_t& val) { return dom_.key(val); }
  bool start_object(std::size_t len) { return open() && dom_.start_object(len); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t len) { return open() && dom_.start_array(len); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    return dom_.parse_error(pos, token, ex);
  }

 private:
  bool open() noexcept { return ++depth_ <= limit_; }

  dom dom_;
  std::size_t limit_;
  std::size_t depth_ = 0;
};

inline bool parse_json(const std::string& text, nlohmann::json& out) {
  // nlohmann's lexer reads a NUL byte as the end of the input and would
  // ignore whatever follows it; valid JSON never holds a raw NUL.
  if (text.find('\0') != std::string::npos) {
    return false;
  }
  nlohmann::json parsed;
  depth_limited_dom sax(parsed, max_json_depth);
  if (!nlohmann::json::sax_parse(text, &sax)) {
    return false;
  }
  out = std::move(parsed);
  return true;
}

/// dump_json is the one rendering of header and payload: compact or indented
/// by 2, non-ASCII unescaped, invalid UTF-8 refused (type_error 316).
inline std::string dump_json(const nlohmann::json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', /*ensure_ascii=*/false,
                    nlohmann::json::error_handler_t::strict);
}

} // namespace detail

template <typename T, typename>
std::string to_json_str(const T& obj, bool pretty) {
  return detail::dump_json(obj.create_json_obj(), pretty);
}

template <typename T, typename>
std::ostream& operator<<(std::ostream& os, const T& obj) {
  return os << obj.create_json_obj();
}

template <typename Derived>
std::string base64_enc_dec<Derived>::base64_encode(bool with_pretty) const {
  return detail::b64url_encode(to_json_str(static_cast<const Derived&>(*this), with_pretty));
}

template <typename Derived>
std::string base64_enc_dec<Derived>::base64_decode(string_view encoded_str) const {
  return jwt::base64_uri_decode(encoded_str.data(), encoded_str.length());
}

// --- Header ----------------------------------------------------------------

inline nlohmann::json jwt_header::create_json_obj() const {
  nlohmann::json obj = nlohmann::json::object();
  obj["typ"] = type_to_str(typ_).to_string();
  obj["alg"] = alg_to_str(alg_).to_string();
  return obj;
}

inline void jwt_header::decode(string_view enc_str, std::error_code& ec) {
  ec.clear();
  nlohmann::json obj;
  if (!detail::parse_json(base64_decode(enc_str), obj)) {
    ec = DecodeErrc::JsonParseFailed;
    return;
  }
  if (!obj.is_object()) {
    ec = DecodeErrc::AlgorithmHeaderMissing;
    return;
  }
  const auto alg_it = obj.find("alg");
  if (alg_it == obj.end() || !alg_it->is_string()) {
    ec = DecodeErrc::AlgorithmHeaderMissing;
    return;
  }
  const algorithm alg = str_to_alg(alg_it->get_ref<const std::string&>());
  if (alg == algorithm::UNKN) {
    ec = DecodeErrc::UnsupportedAlgorithm;
    return;
  }
  alg_ = alg;
  if (alg_ == algorithm::NONE) {
    return;
  }
  const auto typ_it = obj.find("typ");
  if (typ_it == obj.end()) {
    ec = DecodeErrc::TypeHeaderMissing;
    return;
  }
  if (!typ_it->is_string() ||
      !detail::iequals_lower(typ_it->get_ref<const std::string&>(), "jwt")) {
    ec = DecodeErrc::TypeMismatch;
    return;
  }
  typ_ = str_to_type(typ_it->get_ref<const std::string&>());
}

inline void jwt_header::decode(string_view enc_str) {
  std::error_code ec;
  decode(enc_str, ec);
  if (ec) {
    throw DecodeError(ec);
  }
}

// --- Payload ---------------------------------------------------------------

inline bool jwt_payload::case_compare::operator()(string_view lhs, string_view rhs) const noexcept {
  const auto fold = [](unsigned a) noexcept {
    return a - 'A' < 26u ? a | 0x20u : a; // A-Z to a-z, every other byte kept
  };
  const std::size_t n = lhs.length() < rhs.length() ? lhs.length() : rhs.length();
  const auto* l = reinterpret_cast<const unsigned char*>(lhs.data());
  const auto* r = reinterpret_cast<const unsigned char*>(rhs.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (l[i] != r[i]) {
      const unsigned a = fold(l[i]);
      const unsigned b = fold(r[i]);
      if (a != b) {
        return a < b;
      }
    }
  }
  return lhs.length() < rhs.length();
}

template <typename T, typename>
bool jwt_payload::add_claim(string_view cname, T&& cvalue, bool overwrite) {
  static_assert(!std::is_floating_point<std::decay_t<T>>::value,
                "jwt_payload::add_claim: floating point claims are not taken directly; "
                "time claims are whole seconds (pass a nlohmann::json to store a fraction)");
  return store_claim(cname, nlohmann::json(std::forward<T>(cvalue)), overwrite);
}

inline bool jwt_payload::add_claim(string_view cname, string_view cvalue, bool overwrite) {
  return store_claim(cname, nlohmann::json(cvalue.to_string()), overwrite);
}

template <typename Duration>
bool jwt_payload::add_claim(string_view cname,
                            const std::chrono::time_point<std::chrono::system_clock, Duration>& tp,
                            bool overwrite) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch());
  return store_claim(cname, nlohmann::json(static_cast<std::int64_t>(secs.count())), overwrite);
}

template <typename T>
bool jwt_payload::add_claim(registered_claims cname, T&& cvalue, bool overwrite) {
  return add_claim(reg_claims_to_str(cname), std::forward<T>(cvalue), overwrite);
}

inline jwt_payload::name_index::iterator jwt_payload::name_position(string_view cname) noexcept {
  return std::lower_bound(claim_names_.begin(), claim_names_.end(), cname, case_compare{});
}

inline jwt_payload::name_index::const_iterator
jwt_payload::find_name(string_view cname) const noexcept {
  const auto pos =
      std::lower_bound(claim_names_.begin(), claim_names_.end(), cname, case_compare{});
  return pos != claim_names_.end() && !case_compare{}(cname, *pos) ? pos : claim_names_.end();
}

inline bool jwt_payload::store_claim(string_view cname, nlohmann::json&& value, bool overwrite) {
  const auto pos = name_position(cname);
  const bool found = pos != claim_names_.end() && !case_compare{}(cname, *pos);
  if (found && !overwrite) {
    return false;
  }
  std::string name = cname.to_string();
  if (!found) {
    const auto inserted = claim_names_.insert(pos, name);
    try {
      claims_[std::move(name)] = std::move(value);
    } catch (...) {
      claim_names_.erase(inserted);
      throw;
    }
    return true;
  }
  if (*pos == name) {
    claims_[name] = std::move(value);
    return true;
  }
  // A case variant of the stored name: the value moves to the new spelling,
  // which takes the old one's place in the index (the two order alike).
  claims_[name] = std::move(value);
  claims_.erase(*pos);
  *pos = std::move(name);
  return true;
}

inline bool jwt_payload::remove_claim(string_view cname) {
  const auto found = find_name(cname);
  if (found == claim_names_.end()) {
    return false;
  }
  claims_.erase(*found);
  claim_names_.erase(found);
  return true;
}

inline bool jwt_payload::has_claim(string_view cname) const noexcept {
  return find_name(cname) != claim_names_.end();
}

template <typename T>
T jwt_payload::get_claim_value(string_view cname) const {
  const auto found = find_name(cname);
  if (found == claim_names_.end()) {
    // Absent: at() reports it as nlohmann::json::out_of_range (403).
    return claims_.at(cname.to_string()).template get<T>();
  }
  return claims_.at(*found).template get<T>();
}

inline const nlohmann::json* jwt_payload::find_claim(string_view cname) const noexcept {
  const auto found = find_name(cname);
  if (found == claim_names_.end()) {
    return nullptr;
  }
  const auto it = claims_.find(*found);
  return it == claims_.end() ? nullptr : &*it;
}

inline void jwt_payload::decode(string_view enc_str, std::error_code& ec) {
  ec.clear();
  nlohmann::json obj;
  if (!detail::parse_json(base64_decode(enc_str), obj) || !obj.is_object()) {
    ec = DecodeErrc::JsonParseFailed;
    return;
  }
  // The names sorted ignoring case: names equal ignoring case end up side by side.
  const auto& members = obj.get_ref<const nlohmann::json::object_t&>();
  name_index names;
  names.reserve(members.size());
  for (const auto& member : members) {
    names.push_back(member.first);
  }
  const case_compare less;
  // The object's own order is bytewise, which is already this order unless a
  // name holds a capital letter.
  if (!std::is_sorted(names.begin(), names.end(), less)) {
    std::sort(names.begin(), names.end(), less);
  }
  const auto equal = [&less](const std::string& a, const std::string& b) { return !less(a, b); };
  if (std::adjacent_find(names.begin(), names.end(), equal) != names.end()) {
    ec = DecodeErrc::DuplicateClaims;
    return;
  }
  claims_ = std::move(obj);
  claim_names_ = std::move(names);
}

inline void jwt_payload::decode(string_view enc_str) {
  std::error_code ec;
  decode(enc_str, ec);
  if (ec) {
    throw DecodeError(ec);
  }
}

// --- Signature dispatch ----------------------------------------------------

namespace detail {

struct signer_entry {
  jwt_signature::signer_function sign;
  jwt_signature::verifier_function verify;
};

/// signer_table_entry is the dispatch table: null for an algorithm without signer.
inline const signer_entry* signer_table_entry(algorithm alg) noexcept {
  static constexpr signer_entry table[] = {
      {&HMACSign<algo::NONE>::sign, &HMACSign<algo::NONE>::verify},
      {&HMACSign<algo::HS256>::sign, &HMACSign<algo::HS256>::verify},
      {&HMACSign<algo::HS384>::sign, &HMACSign<algo::HS384>::verify},
      {&HMACSign<algo::HS512>::sign, &HMACSign<algo::HS512>::verify},
      {&PEMSign<algo::RS256>::sign, &PEMSign<algo::RS256>::verify},
      {&PEMSign<algo::RS384>::sign, &PEMSign<algo::RS384>::verify},
      {&PEMSign<algo::RS512>::sign, &PEMSign<algo::RS512>::verify},
      {&PEMSign<algo::ES256>::sign, &PEMSign<algo::ES256>::verify},
      {&PEMSign<algo::ES384>::sign, &PEMSign<algo::ES384>::verify},
      {&PEMSign<algo::ES512>::sign, &PEMSign<algo::ES512>::verify},
  };
  const auto index = static_cast<std::uint32_t>(alg);
  if (index >= sizeof(table) / sizeof(table[0])) {
    return nullptr;
  }
  return &table[index];
}

} // namespace detail

inline jwt_signature::signer_function
jwt_signature::get_sign_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::signer_entry* entry = detail::signer_table_entry(hdr.algo());
  return entry ? entry->sign : nullptr;
}

inline jwt_signature::verifier_function
jwt_signature::get_verify_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::signer_entry* entry = detail::signer_table_entry(hdr.algo());
  return entry ? entry->verify : nullptr;
}

inline std::string jwt_signature::encode(const jwt_header& header, const jwt_payload& payload,
                                         std::error_code& ec) {
  ec.clear();
  const signer_function signer = get_sign_algorithm_impl(header);
  if (signer == nullptr) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  std::string token;
  try {
    token = header.base64_encode(false);
    token += '.';
    token += payload.base64_encode(false);
  } catch (const nlohmann::json::type_error&) {
    ec = AlgorithmErrc::SigningErr; // a name or value that is not valid UTF-8
    return {};
  }
  const signing_result res =
      use_key_obj_ ? key_obj_.sign(header.algo(), token) : signer(key_, token);
  if (res.second && res.second != AlgorithmErrc::NoneAlgorithmUsed) {
    ec = res.second;
    return {};
  }
  token += '.';
  if (!res.second) {
    token += detail::b64url_encode(res.first);
  }
  return token;
}

inline verification_result jwt_signature::verify(const jwt_header& header, string_view hdr_pld,
                                                 string_view jwt_sign) {
  const verifier_function verifier = get_verify_algorithm_impl(header);
  if (verifier == nullptr) {
    return {false, AlgorithmErrc::UnsupportedAlgorithm};
  }
  return use_key_obj_ ? key_obj_.verify(header.algo(), hdr_pld, jwt_sign)
                      : verifier(key_, hdr_pld, jwt_sign);
}

// --- Token object ----------------------------------------------------------

template <typename First, typename... Rest, typename>
jwt_object::jwt_object(First&& first, Rest&&... rest) {
  apply_param(std::forward<First>(first));
  (apply_param(std::forward<Rest>(rest)), ...);
}

template <typename M>
void jwt_object::apply_param(const params::detail::payload_param<M>& p) {
  for (const auto& elem : p.get()) {
    payload_.add_claim(string_view(elem.first), elem.second, false);
  }
}

namespace detail {
template <typename T>
struct not_a_construction_param : std::false_type {};
} // namespace detail

template <typename T>
void jwt_object::apply_param(const T&) {
  static_assert(detail::not_a_construction_param<T>::value,
                "jwt_object takes params::algorithm, params::secret, params::key and "
                "params::payload only");
}

inline void jwt_object::secret(string_view sv) {
  secret_ = sv.to_string();
  key_ = jwt::key();
}

inline void jwt_object::secret(const jwt::key& k) noexcept {
  key_ = k;
  secret_.clear();
}

template <typename T>
jwt_object& jwt_object::add_claim(string_view name, T&& value) {
  payload_.add_claim(name, std::forward<T>(value), false);
  return *this;
}

template <typename T>
jwt_object& jwt_object::add_claim(registered_claims cname, T&& value) {
  payload_.add_claim(cname, std::forward<T>(value), false);
  return *this;
}

inline jwt_object& jwt_object::remove_claim(string_view name) {
  payload_.remove_claim(name);
  return *this;
}

inline jwt_object& jwt_object::remove_claim(registered_claims cname) {
  payload_.remove_claim(cname);
  return *this;
}

inline std::string jwt_object::signature(std::error_code& ec) const {
  ec.clear();
  const algorithm alg = header_.algo();
  if (detail::signer_table_entry(alg) == nullptr) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  if (alg != algorithm::NONE && secret_.empty() && key_.empty()) {
    ec = AlgorithmErrc::KeyNotFoundErr;
    return {};
  }
  jwt_signature sgn = key_.empty() ? jwt_signature(secret_) : jwt_signature(key_);
  return sgn.encode(header_, payload_, ec);
}

inline std::string jwt_object::signature() const {
  std::error_code ec;
  std::string token = signature(ec);
  if (ec) {
    throw SigningError(ec);
  }
  return token;
}

inline std::array<string_view, 3> jwt_object::three_parts(string_view enc_str) noexcept {
  std::array<string_view, 3> parts;
  const std::size_t len = enc_str.length();
  const std::size_t fpos = enc_str.find('.');
  if (fpos == string_view::npos) {
    parts[0] = enc_str;
    return parts;
  }
  parts[0] = string_view(enc_str.data(), fpos);
  const std::size_t spos = enc_str.find('.', fpos + 1);
  if (spos == string_view::npos) {
    parts[1] = string_view(enc_str.data() + fpos + 1, len - fpos - 1);
    return parts;
  }
  parts[1] = string_view(enc_str.data() + fpos + 1, spos - fpos - 1);
  parts[2] = string_view(enc_str.data() + spos + 1, len - spos - 1);
  return parts;
}

} // namespace jwt

#endif // JWT_IMPL_JWT_IPP

// cli_support.cpp - definitions of cli_support.hpp; its times: cli_times.cpp.
#include "cli_support.hpp"

#include <algorithm>
#include <unordered_set>

namespace jwt_tool {

namespace {

using json = nlohmann::json;

// Adds only the quotes and escapes nothing; jwe_row and parse_count pass their text through
// printable first.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out.append(text.data(), text.size());
  out += '"';
  return out;
}

using jwt::detail::ascii_lower;

/// The name with A-Z mapped to a-z: names equal ignoring ASCII case fold to
/// the same text, so one hash set finds a repeated name in constant time.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    c = ascii_lower(c);
  }
  return out;
}

/// The JSON library's message without its "[json.exception.parse_error.101] "
/// tag. It quotes the input where parsing stopped, so it is made printable.
std::string json_message(const json::exception& e) {
  // A view into the exception's own message, so it is valid only while `e` lives; printable copies
  // what remains into a new string.
  std::string_view what = e.what();
  const auto close = what.find("] ");
  // A message without the bracketed tag is passed on whole.
  if (!what.empty() && what.front() == '[' && close != std::string_view::npos) {
    what.remove_prefix(close + 2);
  }
  return printable(what);
}

} // namespace

// Builds the result byte by byte, not by character: a two-byte UTF-8 letter becomes two escapes. A
// backslash is itself printable and passes unchanged, so the result cannot be turned back into the
// input without ambiguity.
std::string printable(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // char may be signed, and a byte from 0x80 up would then be negative and index outside `hex`
    // below. As unsigned, 0xe9 splits into 14 and 9 and gives \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Claims

json claim_value(std::string_view text) {
  // With exceptions off, a text that is not JSON comes back as a discarded value rather than a
  // throw, which is how plain words reach the string case.
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // A quoted text parses as a JSON string but is still stored as typed: id="7" keeps its quote
  // characters, while id=7 is a number. 007 is not JSON because of its leading zeros, so it stays
  // the string 007.
  if (value.is_discarded() || value.is_string()) {
    return json(std::string(text));
  }
  return value;
}

std::pair<std::string, json> parse_claim(std::string_view argument) {
  // Later equals signs belong to the value: a=b=c gives the name a and the value b=c.
  const auto eq = argument.find('=');
  if (eq == std::string_view::npos) {
    throw usage_error("malformed claim " + in_quotes(argument) + ": expected name=value");
  }
  if (eq == 0) {
    throw usage_error("malformed claim " + in_quotes(argument) +
                      ": the name before \"=\" is empty");
  }
  return {std::string(argument.substr(0, eq)), claim_value(argument.substr(eq + 1))};
}

header_argument parse_header_argument(const std::string& argument) {
  const auto eq = argument.find('=');
  // Both faults share one throw; `eq` then picks the wording, 0 for an empty name and npos for a
  // missing equals sign.
  if (eq == std::string::npos || eq == 0) {
    throw usage_error("malformed header member " + in_quotes(argument) +
                      (eq == 0 ? ": the name before \"=\" is empty" : ": expected name=value"));
  }
  return {argument.substr(0, eq), claim_value(std::string_view(argument).substr(eq + 1)),
          "--header " + in_quotes(argument)};
}

void check_header_utf8(const header_argument& member) {
  // dump() throws type_error on invalid UTF-8 under its default strict handler, so serialising and
  // dropping the text serves as the check. The name is wrapped in a json value to go through the
  // same test.
  try {
    (void)json(member.name).dump();
    (void)member.value.dump();
  } catch (const json::type_error&) {
    // json_line replaces invalid bytes instead of throwing, so the faulty name can be shown in the
    // message.
    throw usage_error("header member " + json_line(json(member.name)) + " from " + member.origin +
                      " is not valid UTF-8");
  }
}

bool parse_json_bounded(std::string_view text, json& out, std::string& error,
                        std::vector<std::string>* repeated_names) {
  // Thrown from the callback to leave the parser at once. It does not derive from json::exception,
  // so the two handlers below stay distinct.
  struct too_deep {};
  std::unordered_set<std::string> names;
  // The callback sees each container as it opens and every member name of
  // the outer object before the parser stores it (a repeated name would
  // replace the first without a trace).
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    // The parser reports depth 0 for the outermost container, so with a maximum of 256 the
    // container opening at depth 256, the 257th level, is the first one refused.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= static_cast<int>(max_json_depth)) {
      throw too_deep{};
    }
    // Depth 1 is inside the outermost container. Keys of an object within an outer array come at
    // depth 2 and are not examined.
    if (event == json::parse_event_t::key && depth == 1 && repeated_names != nullptr) {
      const std::string& name = parsed.get_ref<const std::string&>();
      // insert reports false when the folded name is already present, so exp followed by EXP
      // records EXP, in the spelling of the repeat.
      if (!names.insert(folded(name)).second) {
        repeated_names->push_back(name);
      }
    }
    // Returning false would make the parser drop the element from the result.
    return true;
  };
  try {
    out = json::parse(text.begin(), text.end(), watch);
  } catch (const too_deep&) {
    error = "nested deeper than " + std::to_string(max_json_depth) + " levels";
    return false;
  } catch (const json::exception& e) {
    error = json_message(e);
    return false;
  }
  return true;
}

// Faults are reported in a fixed order: syntax or nesting first, then a value that is not an
// object, then the first repeated name.
json parse_json_object(std::string_view text, std::string_view origin) {
  json value;
  std::string error;
  std::vector<std::string> repeated;
  if (!parse_json_bounded(text, value, error, &repeated)) {
    throw usage_error(std::string(origin) + " is not JSON: " + error);
  }
  if (!value.is_object()) {
    throw usage_error(std::string(origin) + " must be a JSON object, not " + value.type_name());
  }
  if (!repeated.empty()) {
    throw usage_error(std::string(origin) + " names the claim " + in_quotes(repeated.front()) +
                      " twice");
  }
  return value;
}

// Every check comes before the claim is stored, so a refused claim leaves claims_ and origins_ as
// they were. The trial dump() rejects invalid UTF-8 here, where the origin is still known, rather
// than when the claims are serialised later.
void claim_set::add(std::string name, json value, std::string_view origin) {
  try {
    (void)json(name).dump();
    (void)value.dump();
  } catch (const json::type_error&) {
    throw usage_error("claim " + json(name).dump(-1, ' ', true, json::error_handler_t::replace) +
                      " from " + std::string(origin) + " is not valid UTF-8");
  }
  // claims_.size() is the position the new claim is about to take, so this must run before the
  // appends below. emplace leaves an existing entry alone: if exp sits at position 0, adding EXP
  // yields that entry, and origins_[0] names the earlier source.
  const auto seen = index_.emplace(folded(name), claims_.size());
  if (!seen.second) {
    throw usage_error("claim " + in_quotes(name) + " is given twice (" +
                      origins_[seen.first->second] + " and " + std::string(origin) + ")");
  }
  // claims_ and origins_ grow together, which lets one index from index_ serve both.
  claims_.emplace_back(std::move(name), std::move(value));
  origins_.emplace_back(origin);
}

// ---------------------------------------------------------------------------
// Algorithms and keys

std::string known_algorithm_names(bool with_none) {
  std::string names;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    if (!names.empty()) {
      names += ", ";
    }
    names += row.name;
  }
  if (with_none) {
    names += ", none";
  }
  return names;
}

jwt::algorithm parse_algorithm(std::string_view name, bool allow_none) {
  // The empty name is settled here and never reaches str_to_alg, so it ends in the unknown
  // algorithm message.
  const jwt::algorithm alg = name.empty() ? jwt::algorithm::UNKN : jwt::str_to_alg(name);
  // Tested before the unknown names so that none gets its own explanation when it is not allowed.
  if (alg == jwt::algorithm::NONE && !allow_none) {
    throw usage_error("the none algorithm is never accepted: an unsigned token proves nothing");
  }
  if (alg == jwt::algorithm::UNKN || alg == jwt::algorithm::TERM) {
    throw usage_error("unknown algorithm " + in_quotes(name) +
                      "; known: " + known_algorithm_names(allow_none));
  }
  return alg;
}

namespace {

/// jwe_row finds the row whose name equals `name` ignoring ASCII case, or
/// throws the usage_error of parse_key_management.
template <typename Rows>
const auto& jwe_row(Rows rows, std::string_view name, std::string_view option, const char* what,
                    const std::string& known) {
  // Filled while scanning; when no row matches it holds the name of every row, ready for the
  // closest_name hint.
  std::vector<std::string> names;
  for (const auto& row : rows) {
    const std::string_view candidate(row.name);
    // The size test must come first: std::equal is given no end for `candidate` and would read
    // past a shorter one.
    if (candidate.size() == name.size() &&
        std::equal(name.begin(), name.end(), candidate.begin(),
                   [](char a, char b) { return ascii_lower(a) == ascii_lower(b); })) {
      // `rows` is a by-value parameter and a reference to one of its elements is returned, so Rows
      // must be a view of rows stored elsewhere, not a container that owns them.
      return row;
    }
    names.emplace_back(row.name);
  }
  const std::string closest = closest_name(name, names);
  throw usage_error("unknown " + std::string(what) + " " + in_quotes(printable(name)) + " for " +
                    std::string(option) +
                    (closest.empty() ? std::string() : " (did you mean " + closest + "?)") +
                    "; known: " + known);
}

template <typename Rows>
std::string row_names(Rows rows) {
  std::string names;
  for (const auto& row : rows) {
    names += (names.empty() ? "" : ", ") + std::string(row.name);
  }
  return names;
}

} // namespace

std::string key_management_names() {
  return row_names(jwt::key_management_algorithms());
}

std::string content_encryption_names() {
  return row_names(jwt::content_encryption_algorithms());
}

const jwt::key_management_info& parse_key_management(std::string_view name,
                                                     std::string_view option) {
  // Runs before the table lookup so that this name, in any letter case, gets its own message
  // instead of a hint and a list.
  if (name.size() == 6 && folded(name) == "rsa1_5") {
    throw usage_error(std::string(option) +
                      ": RSA1_5 is refused: it cannot be decrypted safely; use RSA-OAEP-256");
  }
  return jwe_row(jwt::key_management_algorithms(), name, option, "key management algorithm",
                 key_management_names());
}

const jwt::content_encryption_info& parse_content_encryption(std::string_view name,
                                                             std::string_view option) {
  return jwe_row(jwt::content_encryption_algorithms(), name, option, "content encryption algorithm",
                 content_encryption_names());
}

std::uint64_t parse_count(std::string_view text, std::string_view option, std::uint64_t max) {
  std::uint64_t value = 0;
  // With only digits let through, the subtraction of '0' below yields 0 to 9. An empty text fails
  // here too, since it would otherwise read as 0.
  bool ok = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tests the next step before taking it, so an accepted value never wraps. With max 255, the
    // text 256 reaches value 25 and digit 6, and 25 exceeds (255 - 6) / 10 = 24, so it is refused;
    // for 255 the bound is 25 and it passes.
    ok = value <= (max - digit) / 10;
    value = value * 10 + digit;
  }
  if (!ok) {
    throw usage_error(std::string(option) + " takes a whole number from 0 to " +
                      std::to_string(max) + ", not " + in_quotes(printable(text)));
  }
  return value;
}

std::string closest_name(std::string_view word, const std::vector<std::string>& names) {
  // Edits are insertions, deletions, substitutions and swaps of two
  // neighbours; three rows of the table at a time.
  const auto distance = [](std::string_view a, std::string_view b) {
    // While row i is computed, `above` holds row i-1 and `before` row i-2, which only the swap
    // case needs. Cell j is the distance between the first i bytes of `a` and the first j bytes of
    // `b`; bytes are compared exactly, so a difference in letter case counts as an edit.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> above(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
      above[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        row[j] =
            std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // Two crossed neighbours cost one edit on top of the cell two rows up and two columns
        // left. HS265 against HS256 is therefore 1, not the 2 that substitutions alone would give.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          row[j] = std::min(row[j], before[j - 2] + 1);
        }
      }
      // The two swaps rotate the rows without copying: the finished row becomes `above`, the old
      // `above` becomes `before`, and the oldest buffer is reused. That is why the result is read
      // from `above` after the loop.
      std::swap(before, above);
      std::swap(above, row);
    }
    return above[b.size()];
  };
  // Words of up to 5 characters allow 1 edit, 6 to 8 allow 2, and 9 or more allow 3.
  const std::size_t allowed = std::min<std::size_t>(3, std::max<std::size_t>(1, word.size() / 3));
  std::string best;
  // Starting one past the limit makes the strict comparison below enforce it, and also keeps the
  // earliest name on a tie.
  std::size_t best_distance = allowed + 1;
  for (const std::string& name : names) {
    const std::size_t d = distance(word, name);
    if (d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

std::string failure_detail(const jwt::failure& why, std::int64_t now) {
  jwt::failure shown = why;
  // A NumericDate of a time claim is shown as a date too.
  if (why.step == jwt::failure_step::claims &&
      (why.member == "exp" || why.member == "nbf" || why.member == "iat")) {
    // Parsed without exceptions, as `found` need not be JSON; a value that gives no number or no
    // date is shown as the library recorded it.
    const std::optional<std::int64_t> seconds =
        numeric_date(json::parse(why.found, nullptr, false));
    const std::optional<std::string> date = seconds ? format_utc(*seconds) : std::nullopt;
    if (date) {
      shown.found += " (" + *date + ", " + describe_offset(*seconds - now) + ")";
    }
  }
  const std::string text = shown.describe();
  // Takes describe() to give the code's message, a space and an opening parenthesis, the detail,
  // and a closing parenthesis. With a 10-character message and a 5-character detail the text has
  // 18 characters: the detail starts at 12 and its length is 18 - 12 - 1 = 5.
  const std::size_t open = why.code.message().size() + 2;
  return text.size() > open ? printable(text.substr(open, text.size() - open - 1)) : std::string();
}

std::string refusal_text(const jwt::failure& why, std::int64_t now) {
  const std::string text = printable(why.code.message()) + " (" + failure_detail(why, now) + ")";
  if (why.code == jwt::DecodeErrc::TypeHeaderMissing) {
    return "token refused: " + text +
           ": the token is not malformed, its header has no \"typ\" member, which "
           "--typ-optional accepts";
  }
  // Well-formed tokens that the settings refuse: another type, an extension
  // the library does not process, a size over the limit.
  const bool refused_as_formed = why.code == jwt::DecodeErrc::TypeMismatch ||
                                 why.code == jwt::DecodeErrc::CritHeaderUnsupported ||
                                 why.code == jwt::DecodeErrc::TokenTooLarge;
  // The three codes above can carry the malformed condition too, so they are taken out before the
  // condition decides the prefix.
  if (why.condition == jwt::condition::malformed && !refused_as_formed) {
    return "malformed token: " + text;
  }
  return "token refused: " + text;
}

bool looks_like_pem(std::string_view text) noexcept {
  return text.find("-----BEGIN ") != std::string_view::npos;
}

// The result is a view into `text`, so the caller must keep that buffer alive while using the
// token.
std::string_view token_text(std::string_view text, bool from_stdin, std::string& note) {
  note.clear();
  std::string_view rest = text;
  // Dropping one final LF or CRLF before `rest` is measured keeps it out of the note. A second
  // line end, or one in an argument, still counts as removed white space.
  if (from_stdin && !rest.empty() && rest.back() == '\n') {
    rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '\r') {
      rest.remove_suffix(1);
    }
  }
  const std::string_view trimmed = trim(rest);
  std::string_view token = trimmed;
  constexpr std::string_view bearer = "bearer";
  bool had_bearer = false;
  // The size test makes the index valid, and the separator test keeps a token that merely begins
  // with these letters whole. The word alone, with nothing after it, stays as the token.
  if (token.size() > bearer.size() &&
      (token[bearer.size()] == ' ' || token[bearer.size()] == '\t')) {
    bool same = true;
    for (std::size_t i = 0; i < bearer.size(); ++i) {
      same = same && ascii_lower(token[i]) == bearer[i];
    }
    if (same) {
      token = trim(token.substr(bearer.size()));
      had_bearer = true;
    }
  }
  // The prefix takes precedence: when white space was removed as well, only the prefix is
  // mentioned.
  if (had_bearer) {
    note = "the \"Bearer\" prefix before the token was removed";
  } else if (trimmed.size() != rest.size()) {
    note = "white space around the token was removed";
  }
  return token;
}

std::string_view trim(std::string_view text) noexcept {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  // Text that is empty or all white space must return here, since the arithmetic below needs a
  // real first position.
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string json_text(const json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

std::string json_line(const json& value, std::size_t limit) {
  std::string text = value.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
  if (text.size() > limit) {
    text.resize(limit > 3 ? limit - 3 : 0);
    text += "...";
  }
  return text;
}

} // namespace jwt_tool

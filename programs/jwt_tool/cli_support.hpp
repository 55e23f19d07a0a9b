// cli_support.hpp - the pure parts of the jwt command-line tool: claim
// arguments, times and durations, dates, algorithm names and exit statuses.
//
// Nothing here reads files, the environment or the clock: the commands
// (tool.hpp) do the input and output and pass the current time in, so that
// every rule below is tested on its own (tests/test_cli_support.cpp).
// Definitions in cli_support.cpp.
#ifndef JWT_TOOL_CLI_SUPPORT_HPP
#define JWT_TOOL_CLI_SUPPORT_HPP

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwt.hpp>

namespace jwt_tool {

/// exit_status: what the tool returns. Documented in README.md.
enum exit_status : int {
  /// Success: a token was printed, decoded, or verified as valid.
  exit_ok = 0,
  /// The token was refused (verify) or could not be decoded (decode, verify).
  exit_refused = 1,
  /// The command line is wrong: unknown option or algorithm, malformed claim,
  /// time or leeway, missing or conflicting key and token sources.
  exit_usage = 2,
  /// An input named on the command line cannot be used: unreadable key or
  /// claims file, unset variable, a key of the wrong kind, a failed signing.
  exit_input = 3,
};

/// usage_error: a fault in the command line (exit_usage).
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// input_error: a file, variable or key that cannot be used (exit_input).
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// input_too_large: an input beyond its size limit (an input_error).
struct input_too_large : input_error {
  using input_error::input_error;
};

/// refused_error: the token is refused before the library sees it, such as
/// a token on standard input beyond the tool's limit (exit_refused).
struct refused_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Claims

/// claim_value turns the value text of a name=value argument into a JSON value:
/// a text that parses as a JSON number, true, false, null, object or array is
/// that value; every other text, including one in double quotes, is stored
/// as a string exactly as written (so `name=` gives the empty string).
nlohmann::json claim_value(std::string_view text);

/// parse_claim splits a name=value argument at its first "=" and converts the
/// value with claim_value. Throws usage_error without "=" or with an empty name.
std::pair<std::string, nlohmann::json> parse_claim(std::string_view argument);

/// header_argument is one --header NAME=VALUE of a command that writes a
/// protected header: the name, the value as claim_value gives it, and the
/// argument as messages name it ("--header 'NAME=VALUE'").
struct header_argument {
  std::string name;
  nlohmann::json value;
  std::string origin;
};

/// parse_header_argument splits `argument` at its first "=". Throws
/// usage_error without "=" or with an empty name.
header_argument parse_header_argument(const std::string& argument);

/// check_header_utf8 throws usage_error when the member's name or value
/// holds text that is not valid UTF-8.
void check_header_utf8(const header_argument& member);

/// max_json_depth bounds the nesting of arrays and objects that the tool
/// parses (the outer object counts as 1): rendering and copying JSON values
/// recurse, so hostile nesting must not reach them.
constexpr std::size_t max_json_depth = 256;

/// parse_json_bounded parses one JSON text. On failure returns false with
/// `error` set (the JSON library's message, or the nesting limit); `out` is
/// then unspecified. With `repeated_names` given, every member name of the
/// outer object that repeats an earlier one ignoring ASCII case is appended.
bool parse_json_bounded(std::string_view text, nlohmann::json& out, std::string& error,
                        std::vector<std::string>* repeated_names = nullptr);

/// parse_json_object parses a JSON object text (the --claims-json argument or
/// file). Throws usage_error naming `origin` when the text is not JSON, is not
/// an object, or names a member twice (JSON parsers keep only one of them).
nlohmann::json parse_json_object(std::string_view text, std::string_view origin);

/// claim_set collects the claims of one token from all of its sources. Claim
/// names are unique ignoring ASCII case, as in the library's payloads: a name
/// given twice, by any two sources, is a usage_error rather than a silent choice.
class claim_set {
 public:
  /// add stores a claim; `origin` names its source for the error message.
  void add(std::string name, nlohmann::json value, std::string_view origin);

  /// claims in the order they were added.
  const std::vector<std::pair<std::string, nlohmann::json>>& claims() const noexcept {
    return claims_;
  }

 private:
  std::vector<std::pair<std::string, nlohmann::json>> claims_;
  std::vector<std::string> origins_;
  /// index_ maps each name, folded to lower case, to its position in claims_.
  std::unordered_map<std::string, std::size_t> index_;
};

// ---------------------------------------------------------------------------
// Times

/// parse_time reads a --exp, --nbf style time: an absolute NumericDate (whole
/// seconds since 1970, digits only) or a time relative to `now`: a sign, digits
/// and an optional unit s, m, h or d ("+15m", "-30s", "+7d", "+90" = seconds).
/// Throws usage_error naming `option` for anything else, for a result that
/// does not fit a signed 64-bit count, and for a time before 1970.
std::int64_t parse_time(std::string_view text, std::int64_t now, std::string_view option);

/// parse_leeway reads a non-negative duration: digits with an optional unit
/// s, m, h or d ("30", "30s", "5m"). Throws usage_error beyond 2^32-1 seconds.
std::uint32_t parse_leeway(std::string_view text);

/// parse_max_age reads the --max-age duration like parse_leeway, up to the
/// signed 64-bit range of seconds.
std::int64_t parse_max_age(std::string_view text);

/// parse_timeout reads a --timeout or --connect-timeout duration like
/// parse_leeway and returns it in milliseconds, computed in 64 bits. Throws
/// usage_error naming `option` for a malformed text, for 0 (libcurl would
/// take it as no timeout at all) and beyond the signed 64-bit range of
/// milliseconds.
std::int64_t parse_timeout(std::string_view text, std::string_view option);

/// format_utc renders seconds since 1970 as "2024-05-01T11:40:00Z"; nullopt
/// outside the years 0000 to 9999.
std::optional<std::string> format_utc(std::int64_t seconds);

/// describe_offset says how far `seconds` lies from now in the two largest
/// units: "in 14m 59s", "2d 3h ago", "now".
std::string describe_offset(std::int64_t seconds_from_now);

/// numeric_date reads a claim value as seconds since 1970: any JSON number,
/// rounded toward minus infinity. A number beyond the signed 64-bit range
/// (2^63, 1e300) saturates to the largest or smallest count, as the library
/// takes such an "exp" for the far future; nullopt for anything else.
std::optional<std::int64_t> numeric_date(const nlohmann::json& value);

/// describe_date is what the tool shows for a time claim: the UTC date and its
/// distance from `now` ("2026-01-01T00:00:00Z  in 5m"), "beyond the year
/// 9999" or "before the year 0000" for dates that format_utc cannot show,
/// or "not a NumericDate".
std::string describe_date(const nlohmann::json& value, std::int64_t now);

// ---------------------------------------------------------------------------
// Algorithms and keys

/// known_algorithm_names lists the names the tool accepts, for messages: the
/// library's signing algorithms in the order of its table, then "none" when
/// `with_none` ("HS256, HS384, HS512, RS256, RS384, RS512, ES256, ES384,
/// ES512, none").
std::string known_algorithm_names(bool with_none);

/// parse_algorithm reads an algorithm name, ignoring ASCII case. Throws
/// usage_error listing the known names for anything else; the empty name is
/// not taken to mean none, and none is refused when `allow_none` is false.
jwt::algorithm parse_algorithm(std::string_view name, bool allow_none);

/// closest_name is the name of `names` nearest to `word` by edit distance (a
/// swap of two neighbours is one edit), for "did you mean" hints: "" when
/// none is within a third of the word's length (at least 1 edit, at most 3).
std::string closest_name(std::string_view word, const std::vector<std::string>& names);

/// key_management_names and content_encryption_names list the encryption
/// algorithms of the library's tables, for messages: "dir, A128KW, ...".
std::string key_management_names();
std::string content_encryption_names();

/// parse_key_management reads a key management ("alg") name of the table,
/// ignoring ASCII case as parse_algorithm does; parse_content_encryption an
/// "enc" name. Throw usage_error naming `option`, with the closest known
/// name and the list, for anything else; RSA1_5 is refused on its own.
const jwt::key_management_info& parse_key_management(std::string_view name,
                                                     std::string_view option);
const jwt::content_encryption_info& parse_content_encryption(std::string_view name,
                                                             std::string_view option);

/// parse_count reads a whole number (digits only) given to `option`, at
/// most `max`. Throws usage_error naming the option for anything else.
std::uint64_t parse_count(std::string_view text, std::string_view option, std::uint64_t max);

/// failure_detail is the library's record of a refusal without the code's
/// message: "claims: exp expected ..., found 1714560000
/// (2024-05-01T10:40:00Z, 1h ago); alg HS256", a time claim's NumericDate
/// shown as a date and its distance from `now` (seconds since 1970).
std::string failure_detail(const jwt::failure& why, std::int64_t now);

/// refusal_text is the tool's one line for a refused token: the code's
/// message and failure_detail in parentheses, after "malformed token: " for
/// a token the library does not read as one (the words decode and verify
/// share), after "token refused: " for a well-formed token the settings
/// refuse (another "typ", an unknown "crit" extension, a size over the limit)
/// and every other refusal; a token without "typ" is said not to be
/// malformed, with the option that accepts it.
std::string refusal_text(const jwt::failure& why, std::int64_t now);

/// looks_like_pem: the text holds the opening of a PEM block ("-----BEGIN ")
/// anywhere, the library's own test: text before the block is skipped by its
/// PEM readers, and such text is never used as an HMAC secret.
bool looks_like_pem(std::string_view text) noexcept;

/// token_text is the token in a text as given (an argument or standard
/// input): white space around it removed, and a leading "Bearer " (any
/// letter case, as pasted from an Authorization header) too. `note` says
/// what was removed when that was more than one final line end of standard
/// input (which echo and files add), and is empty otherwise.
std::string_view token_text(std::string_view text, bool from_stdin, std::string& note);

/// trim removes ASCII white space at both ends (a token read from a file or
/// a pipe ends with a newline).
std::string_view trim(std::string_view text) noexcept;

/// printable escapes every byte outside printable ASCII as \xNN, for
/// messages that quote input.
std::string printable(std::string_view text);

/// json_text renders a JSON value indented by two spaces, with every
/// character outside printable ASCII escaped as \uXXXX and invalid UTF-8
/// replaced, so that hostile token contents cannot write terminal escapes.
std::string json_text(const nlohmann::json& value);

/// json_line renders a JSON value compactly on one line, escaped like
/// json_text, and cut to `limit` characters (ending in "...") for messages.
std::string json_line(const nlohmann::json& value, std::size_t limit = 80);

} // namespace jwt_tool

#endif // JWT_TOOL_CLI_SUPPORT_HPP

// cli_times.cpp - the times of cli_support.hpp: --exp and --nbf values,
// durations, and numeric dates written for people.
#include "cli_support.hpp"

#include <cmath>
#include <cstdio>

namespace jwt_tool {

namespace {

using json = nlohmann::json;

// Converts command-line time text into counts of seconds or milliseconds, and writes times back as
// text for people. The parse functions share duration_seconds, which reports a bad or oversized
// text as a result instead of throwing; the caller turns that result into a usage_error quoting
// the option and its text. In the other direction, describe_date takes a JSON value through
// numeric_date and format_utc, then appends describe_offset. There is no shared state: the current
// time comes in as an argument, so results depend on the arguments alone.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out.append(text.data(), text.size());
  out += '"';
  return out;
}

bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Callers word malformed and too_large differently, so the two must stay apart.
enum class parsed { ok, malformed, too_large };

/// Reads digits and an optional unit (s, m, h, d) as a count of seconds into
/// `seconds`; too_large beyond the signed 64-bit range.
parsed duration_seconds(std::string_view text, std::int64_t& seconds) {
  std::int64_t unit = 1;
  // A text that ends in a digit has no unit and counts seconds. Otherwise the last character is
  // the unit: "15m" sets unit to 60 and leaves "15" to be read.
  if (!text.empty() && !is_digit(text.back())) {
    switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 86400;
      break;
    default:
      return parsed::malformed;
    }
    text.remove_suffix(1);
  }
  // Refuses a lone unit such as "m", which is empty by now, and also signs, spaces and compound
  // forms: "1h30m" still holds its "h" here.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return parsed::malformed;
  }
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::int64_t count = 0;
  for (char c : text) {
    const std::int64_t digit = c - '0';
    // Tested before the multiplication, because signed overflow is undefined. With count at
    // 922337203685477580, a 7 still fits and gives the maximum, while an 8 is refused.
    if (count > (max - digit) / 10) {
      return parsed::too_large;
    }
    count = count * 10 + digit;
  }
  // The same guard for the unit: at most 106751991167300 days fit.
  if (count > max / unit) {
    return parsed::too_large;
  }
  // Written on success only; after any other result the caller's value is unchanged.
  seconds = count * unit;
  return parsed::ok;
}

} // namespace

std::int64_t parse_time(std::string_view text, std::int64_t now, std::string_view option) {
  const std::string what = std::string(option) + " " + in_quotes(text);
  const bool relative = !text.empty() && (text.front() == '+' || text.front() == '-');
  std::int64_t seconds = 0;
  // Starting as malformed covers the texts that neither branch below reads: an empty one, and an
  // unsigned one with a unit, such as "15m".
  parsed result = parsed::malformed;
  if (relative) {
    // Only the first sign is removed, so "+-5" fails the digit check and is malformed.
    result = duration_seconds(text.substr(1), seconds);
  } else if (!text.empty() && is_digit(text.back())) {
    result = duration_seconds(text, seconds); // digits only: no unit
  }
  if (result == parsed::malformed) {
    throw usage_error(what + ": expected a NumericDate (seconds since 1970) or a relative time "
                             "such as +15m, +1h, -30s, +7d");
  }
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Compares with max - seconds because now + seconds could itself overflow; seconds is never
  // negative here, so the subtraction cannot.
  if (result == parsed::too_large || (relative && text.front() == '+' && now > max - seconds)) {
    throw usage_error(what + " is too far in the future");
  }
  if (!relative) {
    return seconds;
  }
  if (text.front() == '+') {
    return now + seconds;
  }
  // A result of exactly 0 is allowed: only an offset larger than now is refused.
  if (seconds > now) {
    throw usage_error(what + " lies before 1970");
  }
  return now - seconds;
}

std::uint32_t parse_leeway(std::string_view text) {
  std::int64_t seconds = 0;
  const parsed result = duration_seconds(text, seconds);
  if (result == parsed::malformed) {
    throw usage_error("--leeway " + in_quotes(text) +
                      ": expected seconds, or a count with a unit such as 30s, 5m, 1h");
  }
  // Must come before the narrowing cast, which would silently wrap. 49710d is 4294944000 seconds
  // and passes; 49711d is 4295030400 and does not.
  if (result == parsed::too_large || seconds > std::numeric_limits<std::uint32_t>::max()) {
    throw usage_error("--leeway " + in_quotes(text) + " is too large (at most 4294967295 seconds)");
  }
  return static_cast<std::uint32_t>(seconds);
}

std::int64_t parse_timeout(std::string_view text, std::string_view option) {
  const std::string what = std::string(option) + " " + in_quotes(std::string(text));
  std::int64_t seconds = 0;
  const parsed result = duration_seconds(text, seconds);
  if (result == parsed::malformed) {
    throw usage_error(what + ": expected seconds, or a count with a unit such as 30s, 5m, 1h");
  }
  // The bound is divided by 1000 because the result is in milliseconds: "5s" returns 5000.
  if (result == parsed::too_large || seconds > std::numeric_limits<std::int64_t>::max() / 1000) {
    throw usage_error(what + " is too large");
  }
  // Catches zero in any unit, "0m" as well as "0".
  if (seconds == 0) {
    throw usage_error(what + ": a timeout must be longer than 0 seconds");
  }
  return seconds * 1000;
}

std::int64_t parse_max_age(std::string_view text) {
  std::int64_t seconds = 0;
  const parsed result = duration_seconds(text, seconds);
  if (result == parsed::malformed) {
    throw usage_error("--max-age " + in_quotes(text) +
                      ": expected seconds, or a count with a unit such as 30s, 5m, 1h, 1d");
  }
  if (result == parsed::too_large) {
    throw usage_error("--max-age " + in_quotes(text) + " is too large");
  }
  // Zero is accepted here, unlike in parse_timeout.
  return seconds;
}

std::optional<std::string> format_utc(std::int64_t seconds) {
  // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
  constexpr std::int64_t first = -62167219200;
  constexpr std::int64_t last = 253402300799;
  // Keeps the year within four digits, as the output format needs.
  if (seconds < first || seconds > last) {
    return std::nullopt;
  }
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a floor. For -1, days 0 and rest -1
  // become days -1 and rest 86399: 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  const std::int64_t z = days + 719468;
  // The shift makes day 0 the date 0000-03-01, so a leap day falls at the end of its year. An era
  // is 400 years, or 146097 days; subtracting 146096 floors negative values, which occur for
  // January and February of year 0.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. For 1970-01-01, z is 719468, era 4 and doe
  // 135080, which gives yoe 369 and doy 306.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March as 0. For doy 306, mp is 10, day 1 and month 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 369 + 1600 + 1 is 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  char text[160]; // room for any six 64-bit values: the compiler cannot see the ranges
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return std::string(text);
}

std::string describe_offset(std::int64_t seconds_from_now) {
  if (seconds_from_now == 0) {
    return "now";
  }
  // The magnitude as unsigned, so that the most negative value is no fault.
  const std::uint64_t magnitude = seconds_from_now < 0
                                      ? 0 - static_cast<std::uint64_t>(seconds_from_now)
                                      : static_cast<std::uint64_t>(seconds_from_now);
  static constexpr struct {
    std::uint64_t seconds;
    char unit;
  } units[] = {{86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'}};
  std::string text;
  std::uint64_t rest = magnitude;
  int shown = 0;
  for (const auto& u : units) {
    const std::uint64_t count = rest / u.seconds;
    // Skips leading units that are zero. After the first nonzero unit, the next one uses up the
    // second place even when it is zero: 3605 prints "1h" and drops the 5 seconds, and 90061
    // prints "1d 1h".
    if (shown == 0 && count == 0) {
      continue;
    }
    if (count != 0) {
      if (!text.empty()) {
        text += ' ';
      }
      text += std::to_string(count);
      text += u.unit;
    }
    rest -= count * u.seconds;
    if (++shown == 2) {
      break;
    }
  }
  return seconds_from_now > 0 ? "in " + text : text + " ago";
}

std::optional<std::int64_t> numeric_date(const json& value) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Has to come before is_number_integer, which is also true for unsigned values; those above the
  // signed range are clamped to max.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // Rounds down on both sides of zero: 1.9 becomes 1 and -0.5 becomes -1.
    const double v = std::floor(value.get<double>());
    if (std::isnan(v)) {
      return std::nullopt;
    }
    // The bounds are exactly representable; the upper one is 2^63.
    if (v >= 9223372036854775808.0) {
      return max;
    }
    // Strictly less, since -2^63 itself fits. Casting a double outside the range would be
    // undefined, so infinities end at these bounds too.
    if (v < -9223372036854775808.0) {
      return min;
    }
    return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

std::string describe_date(const json& value, std::int64_t now) {
  const auto seconds = numeric_date(value);
  if (!seconds) {
    return "not a NumericDate";
  }
  const auto date = format_utc(*seconds);
  if (!date) {
    // Values that numeric_date clamped end up here, since both limits lie far outside format_utc's
    // range.
    return *seconds > 0 ? "beyond the year 9999" : "before the year 0000";
  }
  // format_utc has bounded *seconds by now, so the subtraction cannot overflow with an ordinary
  // clock value.
  return *date + "  " + describe_offset(*seconds - now);
}

} // namespace jwt_tool

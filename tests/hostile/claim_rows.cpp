// Hostile rows: time, issuer and audience claims of every JSON shape, segments
// that are not objects, and claim names that differ in letter case.
#include "hostile_rows.hpp"

namespace hostile {

// Appends rows whose tokens all come from hs256(), so each MAC is valid under `secret` and the
// expected code depends on the header or the claims, not on a bad signature. Two tables come
// first: one loop puts each date value into exp and then nbf, the other puts each text value into
// iss and then aud. Later blocks vary the payload, the header and the letter case of names. Each
// row changes one thing against a token that would otherwise pass, and the test that reads the
// table compares the resulting code with the row's `expected`.
void add_claim_rows(std::vector<row>& rows) {
  using jwt::AlgorithmErrc;
  using jwt::DecodeErrc;
  using jwt::VerificationErrc;
  // A default-constructed error_code holds value 0 in the system category, which is also what
  // clear() leaves, so it compares equal to a successful result.
  [[maybe_unused]] const std::error_code ok;
  [[maybe_unused]] const std::vector<std::string> hs = {"HS256"};
  // Rows are brace-initialized by position; trailing fields left out keep their defaults: verify
  // on, no expected issuer, no expected audience.
  auto add = [&](row r) { rows.push_back(std::move(r)); };

  // --- exp and nbf of every JSON shape. Time claims are NumericDates: any
  // JSON number, compared exactly; anything else fails its check.
  struct date_case {
    const char* name;
    // Pasted into the JSON unquoted, so a string case must bring its own quotes. It is a
    // std::string because some values are computed from the current time.
    std::string value;
    std::error_code exp;
    std::error_code nbf;
  };
  // A date in the past fails exp and passes nbf, a future one does the reverse, and a value that
  // is no number fails both. The large integers sit at the edges of 64-bit types: 2^63 is one more
  // than int64_t holds, so a wrap to negative would turn a far future date into a past one and
  // swap both results.
  const date_case dates[] = {
      {"a string", R"("1300819380")", VerificationErrc::TokenExpired,
       VerificationErrc::ImmatureSignature},
      {"a numeric string in the future", "\"" + seconds_from_now(3600) + "\"",
       VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"negative", "-1", VerificationErrc::TokenExpired, ok},
      {"fractional, past", "1.5", VerificationErrc::TokenExpired, ok},
      {"fractional, future", seconds_from_now(3600) + ".5", ok,
       VerificationErrc::ImmatureSignature},
      {"1e300", "1e300", ok, VerificationErrc::ImmatureSignature},
      {"-1e300", "-1e300", VerificationErrc::TokenExpired, ok},
      {"2^64", "18446744073709551616", ok, VerificationErrc::ImmatureSignature},
      {"2^64 - 1", "18446744073709551615", ok, VerificationErrc::ImmatureSignature},
      {"2^63", "9223372036854775808", ok, VerificationErrc::ImmatureSignature},
      {"-2^63", "-9223372036854775808", VerificationErrc::TokenExpired, ok},
      {"null", "null", VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"true", "true", VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"an array", "[1]", VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"an object", R"({"t":1})", VerificationErrc::TokenExpired,
       VerificationErrc::ImmatureSignature},
  };
  for (const auto& d : dates) {
    // For the value -1 this builds {"exp":-1}, expected to be expired.
    add({std::string("exp ") + d.name, hs256(R"({"exp":)" + d.value + "}"), hs, key_use::secret,
         d.exp});
    add({std::string("nbf ") + d.name, hs256(R"({"nbf":)" + d.value + "}"), hs, key_use::secret,
         d.nbf});
  }
  // The last argument sets verify to false, so even an exp that is no number has to be accepted.
  add({"exp a string, unverified claims", hs256(R"({"exp":"soon"})"), hs, key_use::secret, ok,
       false});

  // --- iss and aud of other types than string, with an expected issuer or
  // audience "x"; unexpected, they are not looked at.
  struct text_case {
    const char* name;
    const char* value;
    std::error_code iss;
    std::error_code aud;
  };
  const text_case texts[] = {
      {"a number", "7", VerificationErrc::InvalidIssuer, VerificationErrc::InvalidAudience},
      {"an object", R"({"x":"x"})", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
      {"an array holding it", R"(["x"])", VerificationErrc::InvalidIssuer, ok},
      {"an array of others", R"(["y","z"])", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
      {"an empty array", "[]", VerificationErrc::InvalidIssuer, VerificationErrc::InvalidAudience},
      {"an array with a number", R"(["x",7])", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
      {"null", "null", VerificationErrc::InvalidIssuer, VerificationErrc::InvalidAudience},
      {"the string with a NUL after it", R"("x\u0000")", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
  };
  for (const auto& t : texts) {
    add({std::string("iss ") + t.name, hs256(std::string(R"({"iss":)") + t.value + "}"), hs,
         key_use::secret, t.iss, true, "x"});
    // The nullptr leaves the issuer unset, so only the audience check can fail.
    add({std::string("aud ") + t.name, hs256(std::string(R"({"aud":)") + t.value + "}"), hs,
         key_use::secret, t.aud, true, nullptr, "x"});
  }
  add({"iss a number, no issuer expected", hs256(R"({"iss":7,"aud":{}})"), hs, key_use::secret,
       ok});

  // --- Payloads and headers that are not objects, or name no usable algorithm.
  for (const char* payload : {"[]", "[1,2]", "null", "42", "-1.5", R"("x")", "true"}) {
    add({std::string("payload ") + payload, hs256(payload), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
  }
  // All of these parse as JSON, so the code is about alg being absent or not a string. The last
  // one shows that header names, unlike claim names, are matched with their letter case.
  for (const char* header :
       {"[]", R"(["HS256"])", R"("HS256")", "1", "null", "{}", R"({"alg":256,"typ":"JWT"})",
        R"({"alg":null,"typ":"JWT"})", R"({"alg":["HS256"],"typ":"JWT"})",
        R"({"ALG":"HS256","typ":"JWT"})"}) {
    add({std::string("header ") + header, hs256(claims, header), hs, key_use::secret,
         DecodeErrc::AlgorithmHeaderMissing});
  }
  add({"header not JSON", hs256(claims, "{alg:HS256}"), hs, key_use::secret,
       DecodeErrc::JsonParseFailed});
  // HS999 is also put in the allowed list, so the refusal must come from the algorithm being
  // unknown and not from the list.
  add({"alg HS999",
       hs256(claims, R"({"alg":"HS999","typ":"JWT"})"),
       {"HS999", "HS256"},
       key_use::secret,
       DecodeErrc::UnsupportedAlgorithm});
  add({"alg \"HS256 \"", hs256(claims, R"({"alg":"HS256 ","typ":"JWT"})"), hs, key_use::secret,
       DecodeErrc::UnsupportedAlgorithm});
  add({"alg with an escaped NUL after the name",
       hs256(claims, R"({"alg":"HS256\u0000","typ":"JWT"})"), hs, key_use::secret,
       DecodeErrc::UnsupportedAlgorithm});
  add({"typ with an escaped NUL after the name",
       hs256(claims, R"({"alg":"HS256","typ":"JWT\u0000"})"), hs, key_use::secret,
       DecodeErrc::TypeMismatch});
  // A typ of the wrong type counts as a mismatch; only an absent typ, as in the next row, is
  // reported as missing.
  add({"typ a number", hs256(claims, R"({"alg":"HS256","typ":1})"), hs, key_use::secret,
       DecodeErrc::TypeMismatch});
  add({"typ missing", hs256(claims, R"({"alg":"HS256"})"), hs, key_use::secret,
       DecodeErrc::TypeHeaderMissing});

  // --- Claim names that differ only in letter case.
  add({"exp and EXP both present", hs256(R"({"EXP":)" + seconds_from_now(3600) + R"(,"exp":1})"),
       hs, key_use::secret, DecodeErrc::DuplicateClaims});
  add({"EXP alone, in the past, is the expiry", hs256(R"({"EXP":1})"), hs, key_use::secret,
       VerificationErrc::TokenExpired});
  // The first exp, 1, is long past and the second lies an hour ahead, so success proves that the
  // last value was used.
  add({"the same name twice keeps the last value",
       hs256(R"({"exp":1,"exp":)" + seconds_from_now(3600) + "}"), hs, key_use::secret, ok});
}

} // namespace hostile

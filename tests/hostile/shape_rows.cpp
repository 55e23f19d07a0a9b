// Hostile rows: the compact shape, sizes and depth, header members, bytes that
// have no place in a segment, and other spellings of a segment.
#include "hostile_rows.hpp"

namespace hostile {

void add_shape_rows(std::vector<row>& rows) {
  using jwt::AlgorithmErrc;
  using jwt::DecodeErrc;
  using jwt::VerificationErrc;
  [[maybe_unused]] const std::error_code ok;
  [[maybe_unused]] const std::vector<std::string> hs = {"HS256"};
  // A braced list fills the row in order: name, token, allowed algorithms, key, expected result. A
  // clear code, `ok`, stands for a token that is accepted.
  auto add = [&](row r) { rows.push_back(std::move(r)); };

  // --- The shape of the compact text.
  {
    const std::string valid = hs256(claims);
    const std::string h = head(typ_hs256, claims);
    add({"empty text", "", hs, key_use::secret, DecodeErrc::SignatureFormatError});
    // The same empty text gets SignatureFormatError in the row above, so an empty allowed list is
    // reported ahead of anything wrong with the text.
    add({"empty text, empty allowed list",
         "",
         {},
         key_use::secret,
         DecodeErrc::EmptyAlgorithmList});
    add({"one dot", h, hs, key_use::secret, DecodeErrc::SignatureFormatError});
    add({"three dots", valid + ".x", hs, key_use::secret, DecodeErrc::SignatureFormatError});
    add({"four dots", valid + ".x.y", hs, key_use::secret, DecodeErrc::SignatureFormatError});
    // Two dots are the right number, so the shape passes and the empty header is what fails, as
    // JSON. In the next row the header parses, and the empty signature is reported instead.
    add({"two dots only", "..", hs, key_use::secret, DecodeErrc::JsonParseFailed});
    add({"empty signature segment", h + ".", hs, key_use::secret,
         DecodeErrc::SignatureFormatError});
    // head() brings one dot and "..x" two more. The wrong shape does not hide the algorithm: the
    // code is the one for "none", even though the list allows it.
    add({"none token with three dots",
         head(R"({"alg":"none"})", claims) + "..x",
         {"none"},
         key_use::none,
         AlgorithmErrc::NoneAlgorithmUsed});
    add({"signed token without a key", valid, hs, key_use::none, DecodeErrc::KeyNotPresent});
  }

  // --- Size and depth.
  {
    const std::string big = R"({"pad":")" + std::string(1 << 20, 'a') + R"("})";
    add({"1 MB payload", hs256(big), hs, key_use::secret, ok});
    const std::size_t depth = 100000;
    const std::string deep = R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    add({"payload nested 100,000 deep", hs256(deep), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    // Writes the opening {"a": once per level, then the innermost value 1, then as many closing
    // braces, so the text is well-formed JSON and only its depth is at fault. The row above does
    // the same with arrays.
    const std::string deep_objects = [&] {
      std::string s;
      for (std::size_t i = 0; i < depth; ++i) {
        s += R"({"a":)";
      }
      return s + "1" + std::string(depth, '}');
    }();
    add({"payload of objects nested 100,000 deep", hs256(deep_objects), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    add({"header nested 100,000 deep",
         hs256(claims, R"({"alg":"HS256","typ":"JWT","x":)" + std::string(depth, '[') +
                           std::string(depth, ']') + "}"),
         hs, key_use::secret, DecodeErrc::JsonParseFailed});
    // An escaped backslash before a string's closing quote: a bracket count
    // that took the quote for escaped would miss the nesting that follows.
    add({"nesting 100,000 deep after an escaped backslash",
         hs256(R"({"a":["\\",)" + std::string(depth, '[') + std::string(depth, ']') + "]}"), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    // The string holds 1000 brackets, then an escaped quote, then four braces. A count that
    // ignored strings, or that ended this one at the escaped quote, would see nesting where the
    // real depth is 1.
    add({"brackets inside strings do not count as nesting",
         hs256(R"({"a":")" + std::string(1000, '[') + R"(\"{{{{"})"), hs, key_use::secret, ok});
    add({"payload nested 200 deep decodes",
         hs256(R"({"a":)" + std::string(200, '[') + std::string(200, ']') + "}"), hs,
         key_use::secret, ok});
  }

  // --- Header members: every member is kept, so hostile ones must keep
  // the guarantees (an error code, or a valid token kept as it came).
  {
    const std::size_t depth = 100000;
    const std::string big(1 << 20, 'k');
    add({"kid nested 100,000 deep",
         hs256(claims, R"({"alg":"HS256","kid":)" + std::string(depth, '[') +
                           std::string(depth, ']') + R"(,"typ":"JWT"})"),
         hs, key_use::secret, DecodeErrc::JsonParseFailed});
    // The header object is a level too, so this is 256 levels in all, and it must still be read.
    add({"header member nested 255 deep decodes",
         hs256(claims, R"({"alg":"HS256","typ":"JWT","x":)" + std::string(255, '[') +
                           std::string(255, ']') + "}"),
         hs, key_use::secret, ok});
    add({"kid of 1 MiB", hs256(claims, R"({"alg":"HS256","kid":")" + big + R"(","typ":"JWT"})"), hs,
         key_use::secret, ok});
    add({"10,000 header members",
         hs256(claims,
               [] {
                 std::string h = R"({"alg":"HS256","typ":"JWT")";
                 for (int i = 0; i < 10000; ++i) {
                   h += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
                 }
                 return h + "}";
               }()),
         hs, key_use::secret, ok});
    add({"escaped NUL in a header member name",
         hs256(claims, R"({"alg":"HS256","kid\u0000":"x","typ":"JWT"})"), hs, key_use::secret, ok});
    add({"escaped NUL in typ's name is another member: typ missing",
         hs256(claims, R"({"alg":"HS256","typ\u0000":"JWT"})"), hs, key_use::secret,
         DecodeErrc::TypeHeaderMissing});
    // JSON does not allow an unescaped control character inside a string, so the raw byte fails
    // the parse where the escape above does not.
    add({"raw NUL in a header member name",
         hs256(claims, R"({"alg":"HS256","k)" + std::string(1, '\0') + R"(id":1,"typ":"JWT"})"), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    add({"repeated kid keeps the last value",
         hs256(claims, R"({"alg":"HS256","kid":"a","kid":"b","typ":"JWT"})"), hs, key_use::secret,
         ok});
    add({"repeated alg: the last one is the algorithm",
         hs256(claims, R"({"alg":"none","alg":"HS256","typ":"JWT"})"), hs, key_use::secret, ok});
    // The mirror of the row above: the last value is now "none", which is not in the allowed list,
    // so the HS256 in front of it must not count.
    add({"repeated alg ending in none",
         hs256(claims, R"({"alg":"HS256","alg":"none","typ":"JWT"})"), hs, key_use::secret,
         VerificationErrc::InvalidAlgorithm});
    add({"repeated typ ending in another type",
         hs256(claims, R"({"alg":"HS256","typ":"JWT","typ":"jose"})"), hs, key_use::secret,
         DecodeErrc::TypeMismatch});
    // The first list is empty and the last names an extension. CritHeaderUnsupported is the answer
    // to the name, so it shows that the last list was the one read.
    add({"repeated crit, the last one well-formed",
         hs256(claims, R"({"alg":"HS256","crit":[],"crit":["b64"],"typ":"JWT"})"), hs,
         key_use::secret, DecodeErrc::CritHeaderUnsupported});
    add({"crit of 100,000 names",
         hs256(claims,
               [] {
                 std::string h = R"({"alg":"HS256","typ":"JWT","crit":[)";
                 for (int i = 0; i < 100000; ++i) {
                   h += (i ? ",\"x" : "\"x") + std::to_string(i) + "\"";
                 }
                 return h + "]}";
               }()),
         hs, key_use::secret, DecodeErrc::CritHeaderUnsupported});
    // The 100,000 unknown names come first and would give CritHeaderUnsupported by themselves. The
    // registered "kid" at the very end must still turn the result into CritHeaderInvalid, so the
    // check cannot stop at the first unknown name.
    add({"crit with a registered name among 100,000",
         hs256(claims,
               [] {
                 std::string h = R"({"alg":"HS256","typ":"JWT","crit":[)";
                 for (int i = 0; i < 100000; ++i) {
                   h += "\"x" + std::to_string(i) + "\",";
                 }
                 return h + "\"kid\"]}";
               }()),
         hs, key_use::secret, DecodeErrc::CritHeaderInvalid});
  }

  // --- Bytes that have no place in a segment.
  {
    const std::string h = head(typ_hs256, claims);
    const std::string seg = b64url(hs256_mac(h));
    const std::string hseg = b64url(typ_hs256);
    const std::string pseg = b64url(claims);
    // Replaces the character at index 4 and keeps the length. The MAC no longer matches this text
    // either, so the expected code also fixes the order: the spelling of the header is judged
    // before the signature.
    add({"foreign character in the header segment",
         hseg.substr(0, 4) + "*" + hseg.substr(5) + "." + pseg + "." + seg, hs, key_use::secret,
         DecodeErrc::SegmentNotCanonical});
    // In the signature segment a foreign character counts as a wrong signature, not as a spelling
    // error, unlike in the header segment.
    add({"foreign character in the signature segment",
         h + "." + seg.substr(0, 10) + "!" + seg.substr(11), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"standard alphabet in the signature segment", h + ".+/" + seg.substr(2), hs,
         key_use::secret, VerificationErrc::InvalidSignature});
    add({"non-UTF-8 byte in a claim", hs256("{\"sub\":\"\xff\xfe\"}"), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    // 0xC0 0xAF is a two-byte form of "/", which is 0x2F and fits in one byte. UTF-8 forbids such
    // longer forms.
    add({"overlong UTF-8 in a claim", hs256("{\"sub\":\"\xc0\xaf\"}"), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    // 0xE9 opens a three-byte sequence, but the closing quote follows it, so the sequence is
    // broken off.
    add({"non-UTF-8 byte in the header", hs256(claims, "{\"alg\":\"HS256\xe9\",\"typ\":\"JWT\"}"),
         hs, key_use::secret, DecodeErrc::JsonParseFailed});
    add({"non-UTF-8 byte in the token text", "\xe9" + h + "." + seg, hs, key_use::secret,
         DecodeErrc::SegmentNotCanonical});
    add({"non-UTF-8 byte in the signature segment", h + "." + seg + "\xff", hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"NUL byte in the header segment",
         hseg.substr(0, 8) + std::string(1, '\0') + hseg.substr(8) + "." + pseg + "." + seg, hs,
         key_use::secret, DecodeErrc::SegmentNotCanonical});
    add({"NUL byte inside the header JSON",
         hs256(claims, std::string("{\"alg\":\"HS256\0\",\"typ\":\"JWT\"}", 27)), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    // The NUL is part of the signed payload. A parser that took it for the end of the text would
    // accept the claims before it.
    add({"NUL byte after the payload JSON", hs256(claims + std::string(1, '\0')), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    add({"NUL byte in the signature segment", h + "." + seg + std::string(1, '\0'), hs,
         key_use::secret, VerificationErrc::InvalidSignature});
    // Were the first name read as "exp", its value 1 would be a second after the epoch and the
    // token long expired. The real "exp" is an hour ahead, so the token is accepted.
    add({"escaped NUL in a claim name is a distinct name",
         hs256(R"({"exp\u0000":1,"exp":)" + seconds_from_now(3600) + "}"), hs, key_use::secret,
         ok});
  }

  // --- Header and payload segments in another spelling of their bytes, under
  // a valid MAC over that very text: a lenient reader takes the same header
  // and claims from each, so only the canonical spelling is read.
  {
    // The tildes make both segments contain "-", which the standard alphabet writes as "+". The
    // lengths matter as well: 38 bytes give 51 characters and 13 bytes give 18, so neither fills
    // its last group of four, and the last character has unused bits. Edits to the JSON can lose
    // these properties.
    const std::string h = b64url(R"({"alg":"HS256","typ":"JWT","kid":"~~"})");
    const std::string p = b64url(R"({"sub":"~~~"})");
    // The MAC is taken over the text exactly as spelled, so the signature is right for each
    // variant and the spelling is the only ground for refusal.
    const auto maced = [](const std::string& header, const std::string& payload) {
      const std::string input = header + "." + payload;
      return input + "." + b64url(hs256_mac(input));
    };
    add({"canonical header and payload segments", maced(h, p), hs, key_use::secret, ok});
    for (const auto& other : jwt_test::other_spellings(h)) {
      add({"header segment with " + other.name, maced(other.text, p), hs, key_use::secret,
           DecodeErrc::SegmentNotCanonical});
    }
    for (const auto& other : jwt_test::other_spellings(p)) {
      add({"payload segment with " + other.name, maced(h, other.text), hs, key_use::secret,
           DecodeErrc::SegmentNotCanonical});
      // The same token with the row's last field set to false: the code must not depend on it.
      add({"payload segment with " + other.name + ", unverified claims", maced(h, other.text), hs,
           key_use::secret, DecodeErrc::SegmentNotCanonical, false});
    }
  }
}

} // namespace hostile

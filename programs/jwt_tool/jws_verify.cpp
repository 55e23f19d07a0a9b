// jws_verify.cpp - jwt jws verify: a compact JWS or a JWS JSON serialization
// checked by the library; the verified payload written to standard output,
// or the reason for a refusal.
#include "tool.hpp"

#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <jwt/jws.hpp>
#include <jwt/jws_json.hpp>
#include <jwt/jws_stream.hpp>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// What the tool adds to the library's reason for a refusal.
std::string refusal_detail(const std::error_code& ec, const jwt::jwt_header& header,
                           bool header_read, const std::vector<jwt::algorithm>& algs) {
  // Specific codes are tested before the decode category near the end, which would label any of
  // its codes left until then a malformed token.
  if (ec == jwt::DecodeErrc::DetachedPayloadMissing) {
    return " (the content is detached: give it with --payload FILE)";
  }
  if (ec == jwt::DecodeErrc::DetachedPayloadConflict) {
    return " (the JWS carries its payload: drop --payload)";
  }
  if (ec == jwt::VerificationErrc::InvalidAlgorithm) {
    std::string allowed;
    for (const auto alg : algs) {
      allowed += (allowed.empty() ? "" : ", ") + name_of(alg);
    }
    // The header's algorithm is quoted only when the header was read; otherwise it would be a
    // default value presented as the token's own. With HS256 and RS256 allowed, the list reads
    // "HS256, RS256".
    return header_read ? " (the token's algorithm is " + name_of(header.algo()) +
                             ", allowed: " + allowed + ")"
                       : " (allowed: " + allowed + ")";
  }
  if (ec.category() == jwt::get_key_category() && header_read) {
    const json* kid = header.find_header("kid");
    // find_header gives null for a header without a kid, shown as "absent".
    return std::string(" (the token's kid is ") + (kid ? json_line(*kid) : "absent") +
           ", its algorithm " + name_of(header.algo()) + ")";
  }
  if (ec == jwt::AlgorithmErrc::InvalidKeyErr && header_read) {
    return " (the key does not suit the token's algorithm " + name_of(header.algo()) + ")";
  }
  if (ec.category() == jwt::get_decode_category()) {
    return " (malformed token)";
  }
  return "";
}

/// verify_streamed checks a detached compact JWS against content read in
/// chunks: `start` makes the jws_verify_stream (setting `ec`). Returns
/// false, with `ec` clear and nothing read, for an algorithm that cannot
/// stream; a token refused before its content is read is not read either.
template <typename Start>
bool verify_streamed(Start&& start, input_stream& in, std::error_code& ec,
                     jwt::jwt_header& header) {
  // `start` reports through the caller's `ec`, so `ec` must be the same object that the callable
  // writes to, and it is meaningful only after this call.
  jwt::jws_verify_stream stream = start();
  if (ec == jwt::AlgorithmErrc::StreamingUnsupported) {
    // Cleared so that the fallback does not look like a refusal. The content must still be
    // untouched here, as a pipe cannot be rewound for the one-shot read.
    ec.clear();
    return false;
  }
  if (ec) {
    // True means decided, not verified: the refusal stays in `ec`, and the header is passed on for
    // refusal_detail.
    header = stream.header();
    return true;
  }
  progress report(progress::on_terminal(), "read");
  // No size cap applies, since each chunk goes into the stream and is not kept. The verdict comes
  // only from finish, after the last chunk.
  read_chunks(in, report, std::numeric_limits<std::uint64_t>::max(),
              [&stream](std::string_view chunk) { stream.update(chunk); });
  report.finish();
  header = stream.finish(ec);
  return true;
}

} // namespace

// Option mistakes are checked first, then the token, the key or set and the content are obtained,
// and last the library verifies. A refusal gives exit_refused with its reason on standard error;
// usage and read failures leave as exceptions.
int run_jws_verify(const jws_verify_options& o) {
  namespace p = jwt::params;
  // The parsed values serve key selection and the refusal text; `names` hands the same list,
  // respelled by name_of, to the library.
  std::vector<jwt::algorithm> algs;
  std::vector<std::string> names;
  for (const auto& name : o.algs) {
    algs.push_back(parse_algorithm(name, /*allow_none=*/false));
    names.push_back(name_of(algs.back()));
  }
  const bool with_set = o.given("--jwks");
  if (!o.key.given() && !with_set) {
    throw usage_error(
        "jws verify needs a key: --key FILE, --secret-env NAME, --secret-stdin or --jwks FILE");
  }
  // Searching from position 0 only makes this a prefix test. An absent --jwks is not remote
  // either, so the fetch options are refused without it.
  const bool remote = o.jwks.rfind("https://", 0) == 0;
  if (!remote && (o.given("--cacert") || o.given("--timeout") || o.given("--connect-timeout"))) {
    throw usage_error("--cacert, --timeout and --connect-timeout go with --jwks https://...");
  }
  if (o.given("--typ-optional") && o.typs.empty()) {
    throw usage_error("--typ-optional goes with --typ: without --typ any \"typ\" is accepted");
  }
  if (o.given("--payload") && o.payload.empty()) {
    throw usage_error("--payload: the file name is empty: name a file, or - for standard input");
  }
  if (o.given("token") && o.token == "@") {
    throw usage_error("the token file name after \"@\" is empty");
  }
  const bool token_from_stdin = !o.given("token") || o.token == "-";
  const bool with_payload = o.given("--payload");
  const bool payload_from_stdin = with_payload && o.payload == "-";
  // Each flag adds 1, so a sum above 1 means two readers would compete for the same stream. For
  // example, no token argument together with --payload - gives 2.
  if (int(token_from_stdin) + int(payload_from_stdin) + int(o.key.from_stdin) > 1) {
    throw usage_error("only one of the token, the payload and the secret can come from "
                      "standard input: name the others as arguments or files");
  }

  // The option checks above come first, so a mistaken combination consumes no input.
  const std::string token = read_serialized(o.given("token"), o.token);
  jwt::key key;
  jwt::key_set set;
  if (with_set) {
    set = load_key_set({o.jwks, o.cacert, o.connect_timeout, o.timeout, o.given}, "verifies");
  } else {
    key = verification_key(algs, read_key(o.key));
  }
  // Opened before any verification, so an unreadable payload file is reported as such whatever the
  // token holds.
  std::optional<input_stream> content_in;
  if (with_payload) {
    content_in.emplace(o.payload, payload_from_stdin ? std::string("the payload on standard input")
                                                     : "payload file " + in_quotes(o.payload));
  }
  // Declared outside the lambdas so that the bytes passed as the detached payload stay in place
  // until this function returns.
  std::string content;

  // The holders each form takes: the key or the set, and "typ" when asked.
  const auto with_holders = [&](auto&& verify_with, auto&&... extra) {
    // "typ" is a parameter only when --typ was given, so it is appended here to the others. With
    // --jwks, --typ and --payload the callable gets the keys, the detached payload and then the
    // typ list.
    const auto with_typ = [&](auto&&... hs) {
      return o.typs.empty() ? verify_with(hs...) : verify_with(hs..., p::typ(o.typs));
    };
    return with_set ? with_typ(p::keys(set), extra...) : with_typ(p::key(key), extra...);
  };
  // The one-shot forms, with the detached content when given.
  const auto verify = [&](auto&& verify_with) {
    if (!with_payload) {
      return with_holders(verify_with);
    }
    // This consumes the content stream, so it may run only if verify_streamed has not read it.
    content = read_content(*content_in, max_jws_bytes);
    return with_holders(verify_with, p::detached_payload(content));
  };

  std::error_code ec;
  std::string payload;
  jwt::jwt_header header;
  bool header_read = false;
  // front() is valid because read_serialized throws rather than return an empty text.
  if (token.front() == '{') {
    jwt::jws_json_result got = verify([&](auto&&... hs) {
      return jwt::verify_jws_json(token, ec, p::algorithms(names), p::max_size(max_jws_bytes),
                                  p::typ_optional(o.typ_optional),
                                  p::all_signatures(o.all_signatures), hs...);
    });
    payload = std::move(got.payload);
    header = std::move(got.header);
    // A refused JSON form counts as having no header read, so its message quotes no algorithm or
    // kid.
    header_read = !ec;
  } else {
    // Detached content streams through the digest, unless the algorithm
    // needs all of it at once (EdDSA): then it is read whole below.
    const bool streamed =
        with_payload && verify_streamed(
                            [&] {
                              return with_holders([&](auto&&... hs) {
                                return jwt::jws_verify_stream(
                                    token, ec, p::algorithms(names), p::max_size(max_jws_bytes),
                                    p::typ_optional(o.typ_optional), hs...);
                              });
                            },
                            *content_in, ec, header);
    // Reached without --payload, where the && skips streaming, and for an algorithm that cannot
    // stream.
    if (!streamed) {
      jwt::jws got = verify([&](auto&&... hs) {
        return jwt::verify_jws(token, ec, p::algorithms(names), p::max_size(max_jws_bytes),
                               p::typ_optional(o.typ_optional), hs...);
      });
      payload = std::move(got.payload);
      header = std::move(got.header);
    }
    // A header whose algorithm is NONE counts as not read, which keeps refusal_detail from quoting
    // it.
    header_read = header.algo() != jwt::algorithm::NONE;
  }
  // Tested before any output, so the payload of a refused token does not reach standard output.
  if (ec) {
    std::cerr << "jwt: token refused: " << ec.message()
              << refusal_detail(ec, header, header_read, algs) << "\n";
    return exit_refused;
  }
  // With --payload the caller already has the content, so success shows only in the exit code.
  if (!with_payload) {
    write_content(payload, "the payload verified");
  }
  return exit_ok;
}

} // namespace jwt_tool

// tool.hpp - what the jwt tool's files share: reading keys and tokens
// (keys.cpp, input.cpp) and the three commands (encode.cpp, decode.cpp,
// verify.cpp) with their options. main.cpp wires them to the command line;
// nothing declared here depends on CLI11.
//
// Exit statuses and the exceptions that select them: cli_support.hpp.
#ifndef JWT_TOOL_TOOL_HPP
#define JWT_TOOL_TOOL_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwt.hpp>

namespace jwt_tool {

/// Key files and token input larger than this are refused rather than read.
constexpr std::size_t max_key_bytes = 1 << 20;
constexpr std::size_t max_token_bytes = 16 << 20;
/// A JWK Set fetched over HTTPS may have at most this many bytes.
constexpr std::size_t max_jwks_bytes = 1 << 20;

inline std::string in_quotes(const std::string& text) {
  return "\"" + text + "\"";
}

/// The algorithm's name as the tool prints it ("none" for NONE).
inline std::string name_of(jwt::algorithm alg) {
  const jwt::string_view name = jwt::alg_to_str(alg);
  return alg == jwt::algorithm::NONE ? "none" : std::string(name.data(), name.size());
}

/// is_hmac: the algorithm's key is a byte string (the HMAC secret).
inline bool is_hmac(jwt::algorithm alg) noexcept {
  return jwt::algorithm_family(alg) == jwt::alg_family::hmac;
}

inline std::int64_t now_seconds() {
  return jwt::detail::seconds_since_epoch(std::chrono::system_clock::now());
}

/// option_given tells whether an option (by its long name, "--iss", or a
/// positional's name, "token") was on the command line, so that an empty
/// value given explicitly is told apart from no value.
using option_given = std::function<bool(const char* name)>;

// --- Input (input.cpp) --------------------------------------------------------

/// read_all reads a stream to its end; `what` names it in messages. Throws
/// input_error beyond `limit` bytes or on a read error.
std::string read_all(std::FILE* in, std::size_t limit, const std::string& what);

/// read_file reads a whole file, like read_all.
std::string read_file(const std::string& path, std::size_t limit, const std::string& what);

/// read_token returns the token from the argument, or from standard input for
/// "-" or no argument, trimmed. Throws usage_error for an empty token, for a
/// terminal on standard input without an argument, and when the secret comes
/// from standard input too.
std::string read_token(bool given, const std::string& argument, bool secret_from_stdin);

// --- Keys (keys.cpp) ----------------------------------------------------------

/// Where the key comes from; at most one of the three is set.
struct key_options {
  std::string file;
  std::string env;
  bool from_stdin = false;

  bool given() const { return !file.empty() || !env.empty() || from_stdin; }
};

/// Key bytes and a description of their source for messages (never the bytes).
struct key_material {
  std::string bytes;
  std::string origin;
  bool from_file = false;
};

/// read_key reads the key from its source. Throws input_error when the
/// source cannot be read, is unset or is empty.
key_material read_key(const key_options& opts);

/// looks_like_jwk: the key text is a JSON object with a "kty" member, read
/// as a JWK (jwt::key::from_jwk) instead of as raw HMAC secret bytes.
bool looks_like_jwk(const std::string& text);

/// any_key reads a JWK, or a PEM private key, public key or certificate.
/// Throws input_error for anything else.
jwt::key any_key(const key_material& key);

/// public_key_of is the public half of a private key (itself otherwise).
jwt::key public_key_of(const jwt::key& k);

/// signing_key makes the key that signs with `alg`: the HMAC secret, or a
/// PEM private key. Throws input_error for a key of the wrong kind.
jwt::key signing_key(jwt::algorithm alg, const key_material& key);

/// verification_key makes the key that verifies every one of `algs`: the
/// HMAC secret, or a PEM public key. Throws input_error for a key of the
/// wrong kind.
jwt::key verification_key(const std::vector<jwt::algorithm>& algs, const key_material& key);

/// uri_origin describes a key URI for messages: the URI without its query
/// ("?pin-value=..." of a PKCS#11 URI stays out of them).
std::string uri_origin(const std::string& uri);

/// uri_signing_key loads the private key that signs with `alg` from an
/// OpenSSL store URI (jwt::key::from_uri): "file:" and any scheme of the
/// providers OpenSSL's configuration loads. Throws usage_error for an HMAC
/// algorithm, input_error for a URI without a private key of use.
jwt::key uri_signing_key(jwt::algorithm alg, const std::string& uri);

// --- The commands (encode.cpp, decode.cpp, verify.cpp) ------------------------

struct encode_options {
  std::string alg = "HS256";
  key_options key;
  std::vector<std::string> claims;
  std::string claims_json;
  std::string iss, sub, aud, jti, exp, nbf;
  bool iat = false;
  /// Header members: --kid, each --header NAME=VALUE, --typ or --no-typ.
  std::string kid, typ;
  std::vector<std::string> headers;
  bool no_typ = false;
  option_given given;
  /// --key-uri URI: the signing key from an OpenSSL store instead of `key`.
  std::string key_uri;
};

/// run_encode prints the signed compact token and returns exit_ok.
int run_encode(const encode_options& o);

/// run_decode prints a token's header and claims without verifying anything;
/// with `as_json` one JSON object instead of the text.
int run_decode(bool given, const std::string& argument, bool as_json);

struct verify_options {
  std::vector<std::string> algs;
  key_options key;
  /// --jwks FILE or https URL: a JWK Set to pick the key from by the token's
  /// "kid"; --cacert, --connect-timeout and --timeout for the URL.
  std::string jwks, cacert, connect_timeout, timeout;
  /// --iss and --aud, each repeatable: any one value is accepted.
  std::vector<std::string> iss, aud;
  /// --require NAME (repeatable), --sub, --max-age, --strict-aud, --json.
  std::vector<std::string> require;
  std::string sub, max_age;
  bool strict_aud = false;
  bool json = false;
  std::string leeway, token;
  bool no_claims = false;
  /// The accepted "typ" values (--typ, repeatable) and --typ-optional.
  std::vector<std::string> typs;
  bool typ_optional = false;
  /// --profile access-token|id-token|logout|secevent, with --client-id
  /// (id-token, logout) and --nonce (id-token).
  std::string profile, client_id, nonce;
  /// --decrypt-key FILE (repeatable): the token is a nested one, a signed
  /// token encrypted to one of these keys; --decrypt-alg and --decrypt-enc
  /// (repeatable) allow the encrypted token's algorithms, --zip-max and
  /// --max-pbes2-count bound it as decrypt's options do.
  std::vector<std::string> decrypt_keys, decrypt_algs, decrypt_encs;
  std::string zip_max, max_pbes2_count;
  option_given given;
};

/// fetch_options: what fetch_https fetches and how long it may take.
struct fetch_options {
  std::string url;
  /// A PEM file of the certificate authorities to trust instead of the system's.
  std::string cacert;
  /// Milliseconds, more than 0 (parse_timeout).
  std::int64_t connect_timeout_ms = 5000;
  std::int64_t timeout_ms = 10000;
};

/// fetch_https returns the body of an HTTPS GET of `o.url` (fetch.cpp,
/// libcurl): the server's certificate verified, https only, redirects not
/// followed, at most max_jwks_bytes, status 200 only. On failure returns ""
/// with `error` saying why.
std::string fetch_https(const fetch_options& o, std::string& error);

/// A key file's public JWK: "kid" the key's own or its RFC 7638 thumbprint.
struct public_jwk {
  nlohmann::json jwk;
  std::string kid;
  std::string origin; // "key file \"NAME\"", for messages
};

/// public_jwk_of_file reads the key in `file` and gives its public JWK;
/// input_error for an empty file, a secret, or a key with no JWK form.
public_jwk public_jwk_of_file(const std::string& file);

/// run_key prints the public JWK of the key in `file` ("kid" its RFC 7638
/// thumbprint when it has none), wrapped in {"keys":[...]} with `as_set`.
int run_key(const std::string& file, bool as_set);

/// run_key_set prints one JWK Set of the public keys of `files` (jwks_out.cpp),
/// each under its kid or its RFC 7638 thumbprint; two keys with one kid are
/// refused (input_error).
int run_key_set(const std::vector<std::string>& files);

/// run_verify prints the claims of a valid token and returns exit_ok, or
/// says why it is refused and returns exit_refused.
int run_verify(const verify_options& o);

// --- JWS of any payload (jws_sign.cpp, jws_verify.cpp; input.cpp) -----------

/// A JWS read whole (a compact token with its payload, or a JSON form) may
/// have at most this many bytes; detached content has no limit.
constexpr std::size_t max_jws_bytes = std::size_t(1) << 30;
/// Content is read in chunks of this many bytes.
constexpr std::size_t chunk_bytes = 1 << 20;
/// A progress line is shown once a stream passes this many bytes.
constexpr std::uint64_t progress_threshold = std::uint64_t(64) << 20;

/// progress reports a long stream on standard error when it is a terminal:
/// once more than `threshold` bytes have passed, one line, rewritten in
/// place (\r) at most four times a second, with the bytes done and the
/// rate; finish() writes the last state and ends the line. Nothing is
/// written when `out` is null or the stream stays under the threshold.
class progress {
 public:
  using clock = std::chrono::steady_clock;
  /// `verb` says what happens to the bytes ("read", "signed", "verified").
  progress(std::FILE* out, std::string verb, std::uint64_t threshold = progress_threshold);
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;
  ~progress();

  /// add counts `n` more bytes, at time `now`.
  void add(std::size_t n, clock::time_point now = clock::now());
  /// finish writes the final line (when one was shown) and ends it.
  void finish(clock::time_point now = clock::now());
  std::uint64_t bytes() const noexcept { return bytes_; }

  /// on_terminal is standard error when it is a terminal, else null.
  static std::FILE* on_terminal();

 private:
  void show(clock::time_point now);

  std::FILE* out_;
  std::string verb_;
  std::uint64_t threshold_;
  std::uint64_t bytes_ = 0;
  clock::time_point start_;
  clock::time_point shown_{};
  bool showing_ = false;
  bool finished_ = false;
};

/// progress_text is the line progress shows: "jwt: 96.0 MiB read, 310.2 MiB/s".
std::string progress_text(const std::string& verb, std::uint64_t bytes, double seconds);

/// input_stream is an open input named on the command line: a file, or
/// standard input for "-"; `what` names it in messages. Throws
/// usage_error for an empty file name, input_error when it cannot be opened.
struct input_stream {
  input_stream(const std::string& path, std::string what);
  input_stream(const input_stream&) = delete;
  input_stream& operator=(const input_stream&) = delete;
  ~input_stream();

  std::FILE* file = nullptr;
  std::string what;
  bool owned = false;
};

/// read_chunks reads `in` to its end in chunks of at most chunk_bytes,
/// passes each to `sink` and counts it in `report`. Throws input_too_large
/// beyond `limit` bytes, input_error on a read error.
void read_chunks(input_stream& in, progress& report, std::uint64_t limit,
                 const std::function<void(std::string_view)>& sink);

/// read_content reads all of `in` through read_chunks into one string.
std::string read_content(input_stream& in, std::uint64_t limit);

/// content_from_stdin checks the content argument of a command that signs
/// or encrypts it, `what` ("payload", "plaintext"): `file`, when `named`,
/// names a file or "-". Gives whether the content comes from standard
/// input; throws usage_error for an empty file name, for standard input
/// that carries the secret too (`secret_from_stdin`), and for no argument
/// with standard input a terminal.
bool content_from_stdin(const std::string& what, bool named, const std::string& file,
                        bool secret_from_stdin);

/// open_content opens that content: standard input when `from_stdin`, else
/// `file`, named "the <what> on standard input" or "<what> file '<file>'".
input_stream open_content(const std::string& what, bool from_stdin, const std::string& file);

struct jws_sign_options {
  /// The payload file; "-" (or no argument) reads standard input.
  std::string payload;
  /// Signing algorithms and key files, paired in order; the key may come
  /// from --secret-env or --secret-stdin instead (one signer).
  std::vector<std::string> algs;
  std::vector<std::string> key_files;
  key_options key;
  /// --key-uri, private keys from OpenSSL store URIs: signers after the
  /// --key files, in order.
  std::vector<std::string> key_uris;
  bool detached = false;
  bool unencoded = false;
  /// --json flattened|general; empty for the compact form.
  std::string json_form;
  /// --kid, one per signer; --header NAME=VALUE for every signer.
  std::vector<std::string> kids;
  std::vector<std::string> headers;
  option_given given;
};

/// run_jws_sign prints the JWS of the payload and returns exit_ok.
int run_jws_sign(const jws_sign_options& o);

struct jws_verify_options {
  /// The token: text, @FILE, or "-"/empty for standard input.
  std::string token;
  /// --payload FILE|-: the detached content.
  std::string payload;
  std::vector<std::string> algs;
  key_options key;
  std::string jwks, cacert, connect_timeout, timeout;
  std::vector<std::string> typs;
  bool typ_optional = false;
  /// --all-signatures: every signature of a JSON form must verify.
  bool all_signatures = false;
  option_given given;
};

/// read_serialized returns a JWS or an encrypted token as given: the
/// argument, @FILE, or standard input for "-" or no argument (`given`: the
/// argument is on the command line), at most max_jws_bytes. A JSON form
/// (text that starts with "{") is trimmed; a compact token is read as
/// read_token reads one ("Bearer " dropped, with a note). Throws
/// usage_error for no token or an empty one, refused_error beyond the limit.
std::string read_serialized(bool given, const std::string& argument);

/// write_content writes verified or decrypted bytes to standard output as
/// they are; to a terminal, bytes that would drive it (control characters
/// other than tab and line ends) are held back with a note that starts with
/// `done` ("the payload verified").
void write_content(const std::string& bytes, const char* done);

/// jwks_source: --jwks FILE|URL with --cacert, --connect-timeout and
/// --timeout for a URL.
struct jwks_source {
  std::string jwks, cacert, connect_timeout, timeout;
  option_given given;
};

/// load_key_set reads the --jwks set from a file or an https URL (keys.cpp).
/// `use` says what its keys do, for the message of a set without one
/// ("verifies", "decrypts"); `options` say which entries it keeps. Throws
/// usage_error for another URL scheme or a malformed timeout, input_error
/// for a set that cannot be read or fetched.
jwt::key_set load_key_set(const jwks_source& source, const char* use,
                          const jwt::key_set::read_options& options = {});

/// jwks_fetch_options is how an https --jwks URL is fetched: the URL, the
/// --cacert file and the timeouts given (keys.cpp). Throws usage_error for a
/// malformed timeout.
fetch_options jwks_fetch_options(const jwks_source& source);

/// run_jws_verify writes the verified payload to standard output (nothing
/// for detached content given with --payload) and returns exit_ok, or says
/// why the JWS is refused and returns exit_refused.
int run_jws_verify(const jws_verify_options& o);

// --- Encrypted tokens (encrypt.cpp, decrypt.cpp; keys.cpp) -------------------

/// read_password reads a PBES2 password from `file` without one final line
/// ending (an editor or echo adds it). Throws input_error for a file that
/// cannot be read or holds nothing.
key_material read_password(const std::string& file);

/// encryption_key makes the key of the key management algorithms `algs`
/// (empty: any, as the token says): a JWK, a PEM key (to decrypt, a private
/// key), or the raw shared secret bytes for dir, AxxxKW and AxxxGCMKW.
/// Throws input_error for a key of the wrong kind.
jwt::key encryption_key(const std::vector<const jwt::key_management_info*>& algs,
                        const key_material& key, bool decrypting);

/// uri_jwe_key loads a key from an OpenSSL store URI as uri_signing_key
/// does: to decrypt the store's private key, to encrypt its public key (or
/// a certificate's) or else its private key. Throws input_error for a URI
/// without one.
jwt::key uri_jwe_key(const std::string& uri, bool decrypting);

/// jwe_key_hint says which key a key management algorithm takes, from its
/// row: "A128KW takes a shared secret of 16 bytes" (dir: of `enc`'s
/// length), "RSA-OAEP takes an RSA private key ..." when `decrypting`.
std::string jwe_key_hint(const jwt::key_management_info& alg,
                         const jwt::content_encryption_info* enc, bool decrypting);

/// jwe_allowed: what the command line allows an encrypted token, for the
/// messages of a refusal, with the names of the options that widen it.
struct jwe_allowed {
  std::vector<std::string> algs, encs;
  std::string zip_max, max_pbes2_count = "10000";
  std::string alg_option = "--alg", zip_option = "--zip-max";
  /// The key comes from a JWK Set, chosen by the token's "kid".
  bool from_set = false;
};

/// jwe_refusal_detail is what the tool adds to the library's reason for
/// refusing the encrypted `token` (decrypt.cpp): the token's "alg", "enc",
/// "kid" or "p2c" and the option that accepts it, the key the algorithm
/// takes; "" when the message says it all.
std::string jwe_refusal_detail(const std::error_code& ec, const std::string& token,
                               const jwe_allowed& allowed);

struct encrypt_options {
  /// The plaintext file; "-" (or no argument) reads standard input.
  std::string plaintext;
  /// --alg, the key management; --enc, the content encryption.
  std::string alg, enc = "A256GCM";
  key_options key;
  /// --key-uri URI and --password-file FILE, in place of `key`.
  std::string key_uri, password_file;
  /// --kid, each --header NAME=VALUE; --zip compresses; --pbes2-count N.
  std::string kid, pbes2_count;
  std::vector<std::string> headers;
  bool zip = false;
  /// --json flattened|general; empty for the compact form.
  std::string json_form;
  option_given given;
};

/// run_encrypt prints the compact encrypted token (or a JSON form) of the plaintext and
/// returns exit_ok.
int run_encrypt(const encrypt_options& o);

struct decrypt_options {
  /// The token: text, @FILE, or "-"/empty for standard input.
  std::string token;
  /// The accepted "alg" and "enc" names (--alg, --enc; repeatable). Absent,
  /// the library's defaults: every key management the key fits but PBES2,
  /// every content encryption.
  std::vector<std::string> algs, encs;
  key_options key;
  std::string key_uri, password_file;
  jwks_source jwks;
  /// --zip-max BYTES allows compressed content up to that size;
  /// --max-pbes2-count N the PBES2 iteration count.
  std::string zip_max, max_pbes2_count;
  option_given given;
};

/// run_decrypt writes the plaintext of a token that decrypts to standard
/// output and returns exit_ok, or says why it is refused and returns
/// exit_refused.
int run_decrypt(const decrypt_options& o);

} // namespace jwt_tool

#endif // JWT_TOOL_TOOL_HPP

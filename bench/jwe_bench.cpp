// bench/jwe_bench.cpp - jwt::decrypt against the floor: the same token
// opened by the least code that does its work with OpenSSL 3 and
// nlohmann::json directly.
//
//   jwe/ALG/decrypt   jwt::decrypt with the recipient's key, the algorithm
//                     allowed, a token of a 1 KB plaintext in A256GCM
//   jwe/ALG/floor     split the token, Base64URL-decode the segments
//                     (bench::b64url_decode), nlohmann-parse the header,
//                     then per ALG:
//     dir                     AES-256-GCM decrypt (EVP, the header segment as AAD)
//     ECDH-ES+A256KW          the "epk" made a key (EVP_PKEY_fromdata), EVP_PKEY_derive
//                             with the P-256 private key, Concat KDF (one SHA-256),
//                             AES-256 key unwrap, AES-256-GCM
//     RSA-OAEP-256            EVP_PKEY_decrypt (OAEP, SHA-256) with the 2048-bit
//                             private key, AES-256-GCM
//     PBES2-HS256+A128KW      PKCS5_PBKDF2_HMAC, SHA-256, p2c 10,000; AES-128 key
//                             unwrap, AES-256-GCM
//     PBES2-p2c-2^31          the header segment alone decoded and parsed: decrypt
//                             refuses the count (Pbes2CountOutOfRange) before any
//                             derivation
// The ciphers and the digest are fetched once; every context is made per
// call, as the library makes them. Each floor is checked to give the
// plaintext (or, for the 2^31 count, each side to refuse) before it is timed.
//
// After the rows it prints the paired ratio decrypt ÷ floor of each
// (bench::paired_ratio: alternating chunks of a millisecond, the median of
// the rounds), over JWT_BENCH_PAIRED_SECONDS seconds each (default 2).
// Targets: dir ≤ 1.10, ECDH-ES+A256KW and RSA-OAEP-256 ≤ 1.05.
//
// Instructions of one side (callgrind; --profile runs it alone N times):
//   valgrind --tool=callgrind --toggle-collect='*profile_loop*'
//       build/gcc/bench/jwe_bench --profile=ECDH-ES+A256KW/decrypt:200
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <nlohmann/json.hpp>

#include <jwt/jwe.hpp>
#include <jwt/key.hpp>
#include <jwt/openssl.hpp>

#include "floor.hpp"
#include "measure.hpp"

namespace {

const std::string password = "bench-jwe-password";

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "jwe_bench: %s\n", why.c_str());
  std::exit(1);
}

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(JWT_BENCH_KEYS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

jwt::key pem_key(const std::string& name) {
  std::error_code ec;
  jwt::key k = jwt::key::private_pem(read_file(name), ec);
  if (ec) {
    stop(name + ": " + ec.message());
  }
  return k;
}

/// The floor's own handle of a fixture key, read once.
EVP_PKEY* floor_key(const std::string& name) {
  static std::map<std::string, jwt::pkey_ptr> read;
  jwt::pkey_ptr& k = read[name];
  if (!k) {
    const std::string text = read_file(name);
    const jwt::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    k.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!k) {
      stop("the floor cannot read " + name);
    }
  }
  return k.get();
}

/// The ciphers and the digest of the floors, fetched once (the floor reads
/// its keys with PEM_read_bio_PrivateKey, once).
struct fetched {
  jwt::detail::cipher_ptr gcm{EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr)};
  jwt::detail::cipher_ptr wrap128{EVP_CIPHER_fetch(nullptr, "AES-128-WRAP", nullptr)};
  jwt::detail::cipher_ptr wrap256{EVP_CIPHER_fetch(nullptr, "AES-256-WRAP", nullptr)};
  jwt::md_ptr sha256{EVP_MD_fetch(nullptr, "SHA2-256", nullptr)};
};
const fetched& ciphers() {
  static const fetched f;
  if (!f.gcm || !f.wrap128 || !f.wrap256 || !f.sha256) {
    stop("cannot fetch the floor's ciphers");
  }
  return f;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(&s[0]);
}

/// The five decoded parts of a token, and its header parsed.
struct parts {
  std::string_view protected_segment;
  std::string encrypted_key, iv, ciphertext, tag;
  nlohmann::json header;
};

bool split(const std::string& token, parts& p) {
  std::string_view rest(token);
  std::string_view segment[5];
  for (int i = 0; i < 5; ++i) {
    const std::size_t dot = i < 4 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) {
      return false;
    }
    segment[i] = rest.substr(0, dot);
    rest.remove_prefix(i < 4 ? dot + 1 : dot);
  }
  std::string header_text;
  if (!bench::b64url_decode(segment[0], header_text) ||
      !bench::b64url_decode(segment[1], p.encrypted_key) ||
      !bench::b64url_decode(segment[2], p.iv) || !bench::b64url_decode(segment[3], p.ciphertext) ||
      !bench::b64url_decode(segment[4], p.tag)) {
    return false;
  }
  p.protected_segment = segment[0];
  p.header = nlohmann::json::parse(header_text, nullptr, false);
  return p.header.is_object() && p.header.contains("alg") && p.header.contains("enc");
}

/// AES-256-GCM of the content, the header segment as additional data.
bool gcm_open(const parts& p, const std::string& cek, std::string& plaintext) {
  if (cek.size() != 32 || p.iv.size() != 12 || p.tag.size() != 16) {
    return false;
  }
  const jwt::detail::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int last = 0;
  plaintext.resize(p.ciphertext.size());
  std::string tag = p.tag;
  return ctx &&
         EVP_DecryptInit_ex2(ctx.get(), ciphers().gcm.get(), bytes(cek), bytes(p.iv), nullptr) ==
             1 &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                           reinterpret_cast<const unsigned char*>(p.protected_segment.data()),
                           static_cast<int>(p.protected_segment.size())) == 1 &&
         EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &n, bytes(p.ciphertext),
                           static_cast<int>(p.ciphertext.size())) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, &tag[0]) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + n, &last) == 1;
}

bool unwrap(const EVP_CIPHER* cipher, const std::string& kek, const std::string& wrapped,
            std::string& cek) {
  const jwt::detail::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int last = 0;
  cek.resize(wrapped.size());
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), cipher, bytes(kek), nullptr, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(cek), &n, bytes(wrapped),
                        static_cast<int>(wrapped.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(cek) + n, &last) != 1) {
    return false;
  }
  cek.resize(static_cast<std::size_t>(n + last));
  return true;
}

bool floor_dir(const std::string& token, const jwt::key&, const std::string& secret,
               std::string& out) {
  parts p;
  return split(token, p) && p.encrypted_key.empty() && gcm_open(p, secret, out);
}

/// The floor's P-256 public key of an "epk".
jwt::pkey_ptr epk_key(const nlohmann::json& epk) {
  std::string x, y;
  if (!epk.is_object() || !bench::b64url_decode(epk.at("x").get<std::string>(), x) ||
      !bench::b64url_decode(epk.at("y").get<std::string>(), y) || x.size() != 32 ||
      y.size() != 32) {
    return nullptr;
  }
  std::string point = "\x04" + x + y;
  const jwt::param_bld_ptr bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return nullptr;
  }
  const jwt::params_ptr params(OSSL_PARAM_BLD_to_param(bld.get()));
  const jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* made = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return jwt::pkey_ptr(made);
}

bool floor_ecdh(const std::string& token, const jwt::key&, const std::string&, std::string& out) {
  parts p;
  if (!split(token, p) || !p.header.contains("epk")) {
    return false;
  }
  const jwt::pkey_ptr peer = epk_key(p.header.at("epk"));
  static EVP_PKEY* const own = floor_key("ec256_private.pem");
  const jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  std::string z(32, '\0');
  std::size_t z_len = z.size();
  if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), bytes(z), &z_len) != 1 || z_len != 32) {
    return false;
  }
  // Concat KDF: SHA-256(counter 1 || Z || AlgorithmID || PartyUInfo ||
  // PartyVInfo || SuppPubInfo), one block for a 256-bit key.
  static const std::string alg_id = std::string("\0\0\0\x0e", 4) + "ECDH-ES+A256KW";
  std::string input =
      std::string("\0\0\0\x01", 4) + z + alg_id + std::string("\0\0\0\0\0\0\0\0\0\0\x01\0", 12);
  std::string kek(32, '\0');
  unsigned int kek_len = 0;
  std::string cek;
  return EVP_Digest(input.data(), input.size(), bytes(kek), &kek_len, ciphers().sha256.get(),
                    nullptr) == 1 &&
         unwrap(ciphers().wrap256.get(), kek, p.encrypted_key, cek) && gcm_open(p, cek, out);
}

bool floor_rsa(const std::string& token, const jwt::key&, const std::string&, std::string& out) {
  parts p;
  if (!split(token, p)) {
    return false;
  }
  static EVP_PKEY* const own = floor_key("rsa2048_private.pem");
  const jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  std::string cek(256, '\0');
  std::size_t cek_len = cek.size();
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), ciphers().sha256.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), ciphers().sha256.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), bytes(cek), &cek_len, bytes(p.encrypted_key),
                       p.encrypted_key.size()) != 1) {
    return false;
  }
  cek.resize(cek_len);
  return gcm_open(p, cek, out);
}

bool floor_pbes2(const std::string& token, const jwt::key&, const std::string& pw,
                 std::string& out) {
  parts p;
  if (!split(token, p) || !p.header.contains("p2s") || !p.header.contains("p2c")) {
    return false;
  }
  std::string salt;
  if (!bench::b64url_decode(p.header.at("p2s").get<std::string>(), salt)) {
    return false;
  }
  salt = std::string("PBES2-HS256+A128KW", 18) + '\0' + salt;
  const int count = p.header.at("p2c").get<int>();
  std::string kek(16, '\0');
  std::string cek;
  return PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), bytes(salt),
                           static_cast<int>(salt.size()), count, ciphers().sha256.get(),
                           static_cast<int>(kek.size()), bytes(kek)) == 1 &&
         unwrap(ciphers().wrap128.get(), kek, p.encrypted_key, cek) && gcm_open(p, cek, out);
}

/// The refused count: the header segment decoded and parsed, "p2c" read.
bool floor_p2c(const std::string& token, const jwt::key&, const std::string&, std::string&) {
  std::string header_text;
  if (!bench::b64url_decode(std::string_view(token).substr(0, token.find('.')), header_text)) {
    return false;
  }
  const nlohmann::json header = nlohmann::json::parse(header_text, nullptr, false);
  const auto p2c = header.find("p2c");
  return p2c != header.end() && p2c->is_number_unsigned() && p2c->get<std::uint64_t>() > 10000u;
}

using floor_fn = bool (*)(const std::string&, const jwt::key&, const std::string&, std::string&);

/// One row: its token, the key that opens it and the floor.
struct contender {
  const char* name;
  std::string token;
  jwt::key key;
  std::string secret; // the dir key or the password, for the floor
  const char* alg;
  floor_fn floor;
  bool refused; // decrypt must refuse it (the 2^31 count)
};

std::string plaintext_1k() {
  std::string s;
  while (s.size() < 1024) {
    s += "{\"sub\":\"5ba552d67\",\"scope\":\"openid profile reademail\"},";
  }
  s.resize(1024);
  return s;
}

template <typename... Extra>
std::string make_token(const char* alg, const jwt::key& k, Extra... extra) {
  std::error_code ec;
  std::string token =
      jwt::encrypt(plaintext_1k(), ec, jwt::params::key_management(alg),
                   jwt::params::content_encryption("A256GCM"), jwt::params::key(k), extra...);
  if (ec) {
    stop(std::string(alg) + ": " + ec.message());
  }
  return token;
}

const contender& dir() {
  static const std::string secret = "bench-jwe-key-of-thirty-two-byte";
  static const contender c{"dir-A256GCM",
                           make_token("dir", jwt::key::secret(secret)),
                           jwt::key::secret(secret),
                           secret,
                           "dir",
                           floor_dir,
                           false};
  return c;
}
const contender& ecdh() {
  static const jwt::key k = pem_key("ec256_private.pem");
  static const contender c{"ECDH-ES+A256KW",
                           make_token("ECDH-ES+A256KW", k),
                           k,
                           "",
                           "ECDH-ES+A256KW",
                           floor_ecdh,
                           false};
  return c;
}
const contender& rsa() {
  static const jwt::key k = pem_key("rsa2048_private.pem");
  static const contender c{
      "RSA-OAEP-256", make_token("RSA-OAEP-256", k), k, "", "RSA-OAEP-256", floor_rsa, false};
  return c;
}
const contender& pbes2() {
  static const jwt::key k = jwt::key::password(password);
  static const contender c{"PBES2-HS256+A128KW",
                           make_token("PBES2-HS256+A128KW", k, jwt::params::pbes2_count(10000)),
                           k,
                           password,
                           "PBES2-HS256+A128KW",
                           floor_pbes2,
                           false};
  return c;
}
/// A token whose header asks for 2^31 iterations: the header of a real
/// PBES2 token with "p2c" replaced.
const contender& p2c_huge() {
  static const contender c = [] {
    const std::string& token = pbes2().token;
    const std::size_t dot = token.find('.');
    std::string header_text;
    bench::b64url_decode(std::string_view(token).substr(0, dot), header_text);
    nlohmann::ordered_json header = nlohmann::ordered_json::parse(header_text);
    header["p2c"] = std::uint64_t{1} << 31;
    return contender{"PBES2-p2c-2^31",
                     bench::b64url_encode(header.dump()) + token.substr(dot),
                     pbes2().key,
                     password,
                     "PBES2-HS256+A128KW",
                     floor_p2c,
                     true};
  }();
  return c;
}

std::error_code open(const contender& c, jwt::jwe& out) {
  std::error_code ec;
  out = jwt::decrypt(c.token, ec, jwt::params::key(c.key), jwt::params::key_managements({c.alg}),
                     jwt::params::max_pbes2_count(10000));
  return ec;
}

/// check makes sure both sides do the work they are timed for.
void check(const contender& c) {
  jwt::jwe got;
  const std::error_code ec = open(c, got);
  std::string floor_out;
  const bool floor_ok = c.floor(c.token, c.key, c.secret, floor_out);
  if (c.refused) {
    if (ec != jwt::JweErrc::Pbes2CountOutOfRange || !floor_ok) {
      stop(std::string(c.name) + ": not refused as it should be: " + ec.message());
    }
    return;
  }
  if (ec || got.plaintext() != plaintext_1k() || !floor_ok || floor_out != plaintext_1k()) {
    stop(std::string(c.name) + ": does not open: " + ec.message());
  }
}

template <const contender& (*C)()>
void decrypt_row(benchmark::State& state) {
  const contender& c = C();
  check(c);
  jwt::jwe got;
  for (auto _ : state) {
    benchmark::DoNotOptimize(open(c, got));
  }
}

template <const contender& (*C)()>
void floor_row(benchmark::State& state) {
  const contender& c = C();
  check(c);
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.floor(c.token, c.key, c.secret, out));
  }
}

/// profile_loop runs one side of a row n times, for callgrind
/// (--toggle-collect='*profile_loop*').
__attribute__((noinline)) void profile_loop(const contender& c, bool floor, int n) {
  jwt::jwe got;
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (floor) {
      benchmark::DoNotOptimize(c.floor(c.token, c.key, c.secret, out));
    } else {
      benchmark::DoNotOptimize(open(c, got));
    }
  }
}

/// profile runs --profile=NAME/SIDE:N (say ECDH-ES+A256KW/decrypt:500): the
/// row's side N times and nothing else.
int profile(const std::string& spec, const std::vector<const contender*>& rows) {
  const std::size_t slash = spec.rfind('/');
  const std::size_t colon = spec.rfind(':');
  if (slash == std::string::npos || colon == std::string::npos || colon < slash) {
    stop("--profile=NAME/decrypt:N or NAME/floor:N");
  }
  const std::string name = spec.substr(0, slash);
  const std::string side = spec.substr(slash + 1, colon - slash - 1);
  for (const contender* c : rows) {
    if (name == c->name && (side == "decrypt" || side == "floor")) {
      check(*c);
      profile_loop(*c, side == "floor", std::atoi(spec.c_str() + colon + 1));
      return 0;
    }
  }
  stop("no row " + spec);
}

} // namespace

#define JWE_ROWS(C, NAME)                                                                          \
  BENCHMARK_TEMPLATE(decrypt_row, C)->Name("jwe/" NAME "/decrypt");                                \
  BENCHMARK_TEMPLATE(floor_row, C)->Name("jwe/" NAME "/floor")

JWE_ROWS(dir, "dir-A256GCM");
JWE_ROWS(ecdh, "ECDH-ES+A256KW");
JWE_ROWS(rsa, "RSA-OAEP-256");
JWE_ROWS(pbes2, "PBES2-HS256+A128KW");
JWE_ROWS(p2c_huge, "PBES2-p2c-2^31");

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind("--profile=", 0) == 0) {
    return profile(argv[1] + 10, {&dir(), &ecdh(), &rsa(), &pbes2(), &p2c_huge()});
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  const char* env = std::getenv("JWT_BENCH_PAIRED_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 2.0;
  if (!(seconds > 0)) {
    return 0;
  }
  std::printf("\npaired ratio decrypt / floor (%.1f s each)\n", seconds);
  const struct {
    const contender& (*get)();
    const char* target;
  } rows[] = {{dir, "<= 1.10"}, {ecdh, "<= 1.05"}, {rsa, "<= 1.05"}, {pbes2, ""}, {p2c_huge, ""}};
  for (const auto& row : rows) {
    const contender& c = row.get();
    check(c);
    jwt::jwe got;
    std::string out;
    const double ratio = bench::paired_ratio(
        [&] { benchmark::DoNotOptimize(c.floor(c.token, c.key, c.secret, out)); },
        [&] { benchmark::DoNotOptimize(open(c, got)); }, seconds);
    std::printf("  %-20s %6.3f  %s\n", c.name, ratio, row.target);
  }
  return 0;
}

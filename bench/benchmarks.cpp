// bench/benchmarks.cpp - the benchmark list; see benchmarks.hpp.
#include "benchmarks.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>

#include "floor.hpp"
#include "floor_text.hpp"
#include "library.hpp"
#include "measure.hpp"
#if JWT_BENCH_LIBJWT
#include "peer_libjwt.hpp"
#endif
#include "pem_read.hpp"

namespace bench {

// Builds one set of signed tokens and codecs, proves each codec against the floor, and then hands
// the survivors to Google Benchmark, to the paired measurements or to a plain profiling loop.
// build_fixture has to fill the fixture first. The registration and the operation builders keep
// pointers into it, so it must stay alive and unchanged while they run. A contender that failed
// its checks is a null codec, which register_all, op_of and run_profile each test for. The name
// tables here are indexed by the enumerators of benchmarks.hpp, so both must keep the same order.
const char* const contender_names[c_count] = {"floor",      "jwt-key",        "jwt-pem",
                                              "libjwt",     "floor-PEM_read", "floor-init",
                                              "floor-pads", "jwt-verifier",   "floor-fromdata"};

// Targets, not exact sizes: build_fixture adds whole filler claims, so a payload ends a little
// below its target, and 200 is roughly the six claims with no filler.
const std::vector<std::size_t> payload_sizes = {200, 4096, 65536, 1048576};
const std::vector<int> thread_counts = {1, 2, 4, 8};
// Each name here and in thread_algs goes through alg_by_name, which throws for a name the table
// lacks, so a typing error stops the run instead of dropping rows.
const std::vector<const char*> payload_algs = {"HS256", "RS256"};
const std::vector<const char*> thread_algs = {"HS256", "RS256"};
// The list is the same for both algorithms. c_floor_pads has no codec for RS256, and c_libjwt has
// none in a build without libjwt; register_all skips such null entries.
const std::vector<int> payload_contenders = {c_floor, c_floor_pads, c_key, c_pem, c_libjwt};

// c_floor_pads appears only for HMAC because build_fixture makes that codec for no other family.
std::vector<int> thread_contenders(const alg_desc& alg) {
  if (alg.fam == family::hmac) {
    return {c_floor, c_floor_pads, c_key};
  }
  return {c_floor, c_key, c_pem};
}

const char* const control_name = "threads/control";

// The order matters: fx.jwk_texts is filled by walking this list, and key_input finds a JWK by the
// position of its case. The last number is reading_limit, so 3.0 asks that PEM_read_bio take at
// least three times as long as the text path.
const std::vector<key_case> key_cases = {
    {"RSA-2048 public", "RSA", false, "RS256", 3.0},
    {"RSA-2048 private", "RSA", true, "RS256", 5.0},
    {"EC P-256 public", "EC", false, "ES256", 10.0},
    {"EC P-256 private", "EC", true, "ES256", 5.0},
};

const std::string& key_text(const fixture& fx, const key_case& k) {
  const alg_desc& alg = alg_by_name(k.alg);
  return k.is_private ? fx.keys.signing_key(alg) : fx.keys.verifying_key(alg);
}

// In the order of key_method, which differs from a natural grouping: the reused decoder comes
// after jwt::key, and from_jwk is last.
const char* const key_method_names[km_count] = {"PEM_read_bio",        "OSSL_DECODER-typed",
                                                "text-path",           "jwt::key",
                                                "OSSL_DECODER-reused", "jwt::key::from_jwk"};

// For km_from_jwk, k must be an element of key_cases itself, not a copy, because its index is
// computed from its address. An empty result means that the case has no JWK, and callers leave the
// row out.
const std::string& key_input(const fixture& fx, const key_case& k, int method) {
  if (method != km_from_jwk) {
    return key_text(fx, k);
  }
  return fx.jwk_texts[static_cast<std::size_t>(&k - key_cases.data())];
}

const char* const kid_alg = "RS256";
const std::size_t kid_set_size = 100;

// kid_set_contender equals c_count, one past the end of contender_names, so it has to be told
// apart before the table is indexed. It gives "kid/RS256/jwt-keys-100", and c_key gives
// "kid/RS256/jwt-key".
std::string kid_name(int c) {
  return std::string("kid/") + kid_alg + "/" +
         (c == kid_set_contender ? "jwt-keys-" + std::to_string(kid_set_size) : contender_names[c]);
}

const codec* codec_for(const fixture& fx, const alg_desc& alg, int c) {
  return fx.codecs[static_cast<std::size_t>(alg.index)][static_cast<std::size_t>(c)].get();
}

const std::string& main_token(const fixture& fx, const alg_desc& alg) {
  return fx.main_tokens[static_cast<std::size_t>(alg.index)];
}

// Tokens exist only for payload_algs crossed with payload_sizes; at() throws std::out_of_range for
// any other pair.
const std::string& payload_token(const fixture& fx, const alg_desc& alg, std::size_t size) {
  return fx.payload_tokens.at({alg.index, size});
}

std::string main_name(const alg_desc& alg, const char* op, int c) {
  return std::string("main/") + alg.name + "/" + op + "/" + contender_names[c];
}
// The name carries the target size, as in "payload/RS256/4096/floor"; the true size of the JSON is
// in fx.payload_bytes.
std::string payload_name(const alg_desc& alg, std::size_t size, int c) {
  return std::string("payload/") + alg.name + "/" + std::to_string(size) + "/" + contender_names[c];
}
std::string threads_name(const alg_desc& alg, int c) {
  return std::string("threads/") + alg.name + "/" + contender_names[c];
}

// Spaces in the label become underscores, so the name is a single word on a command line:
// "RSA-2048 public" with km_text_path gives "keyread/RSA-2048_public/text-path".
std::string keyread_name(const key_case& k, int method) {
  std::string label = k.name;
  std::replace(label.begin(), label.end(), ' ', '_');
  return std::string("keyread/") + label + "/" + key_method_names[method];
}

namespace {

/// read_key reads one key with one of the key methods.
bool read_key(const key_case& k, const std::string& text, int method, reused_decoder* reused) {
  switch (method) {
  case km_generic:
    return pem_read_generic(text, k.is_private);
  case km_typed:
    return pem_read_typed(text, k.is_private, k.keytype);
  case km_text_path:
    return text_path_read_key(text, k.is_private, k.keytype);
  case km_jwt_key:
    return parsed_key_read(text, k.is_private);
  case km_from_jwk:
    return jwk_key_read(text);
  default:
    return reused != nullptr && reused->read(text);
  }
}

// Changes the third character of the payload segment and leaves the signature as it was: in
// "aaa.bcd.sig" the "d" becomes "A". The token must have a dot with at least three characters
// after it.
std::string tampered(const std::string& token) {
  std::string t = token;
  const auto p = t.find('.') + 3;
  t[p] = t[p] == 'A' ? 'B' : 'A';
  return t;
}

/// configure gives every benchmark the same settings: ns, wall-clock time
/// (the thread rows need it), and the fastest repetition as a statistic
/// beside Google Benchmark's mean, median and deviation.
benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kNanosecond)
      ->UseRealTime()
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

/// decode_bench registers decode+verify of `token` by `cd`.
benchmark::internal::Benchmark* decode_bench(const std::string& name, const codec* cd,
                                             const std::string* token) {
  return configure(benchmark::RegisterBenchmark(name.c_str(), [cd, token](benchmark::State& st) {
    pin(st.thread_index());
    for (auto _ : st) {
      bool ok = cd->decode(*token);
      benchmark::DoNotOptimize(ok);
    }
  }));
}

} // namespace

// Works in stages: a checked row of codecs and a main token for each algorithm, then the payload
// tokens, the JWK texts, the row sets of the other headers, and last the kid rows, which reuse the
// codecs checked in the first stage.
void build_fixture(fixture& fx, const std::string& key_dir) {
  fx.keys = load_keys(key_dir);
  const auto& algs = all_algs();
  fx.codecs.resize(algs.size());
  claims expired = fx.main_claims;
  // Long past, while the other claims stay the same, so the expiry is the only reason to refuse a
  // token made from these claims.
  expired.exp = 1000000000;

  for (const auto& alg : algs) {
    auto& row = fx.codecs[static_cast<std::size_t>(alg.index)];
    // The floor codecs are made outside the make helper below: an exception here leaves
    // build_fixture, since the floor is the reference for the checks that follow.
    row[c_floor] = make_floor_codec(alg, fx.keys, floor_mode::prepared);
    row[c_floor_init] = make_floor_codec(alg, fx.keys, floor_mode::init_per_call);
    if (alg.fam != family::hmac) {
      row[c_floor_pem] = make_floor_codec(alg, fx.keys, floor_mode::pem_per_call);
    } else {
      row[c_floor_pads] = make_floor_codec(alg, fx.keys, floor_mode::hmac_pads);
    }
    // A contender that cannot even be set up loses its rows, not the run.
    auto make = [&](int c, auto&& factory) {
      try {
        row[static_cast<std::size_t>(c)] = factory();
      } catch (const std::exception& e) {
        fx.notes.push_back(std::string(contender_names[c]) + " " + alg.name + ": " + e.what() +
                           "; its rows are left out.");
      }
    };
#if JWT_BENCH_LIBJWT
    make(c_libjwt, [&] { return make_libjwt_codec(alg, fx.keys); });
#endif
    make(c_pem, [&] { return make_library_codec(alg, fx.keys, library_api::pem_text); });
    make(c_key, [&] { return make_library_codec(alg, fx.keys, library_api::parsed_key); });
    make(c_verifier, [&] { return make_library_codec(alg, fx.keys, library_api::verifier); });
    if (alg.fam != family::hmac) {
      make(c_floor_text, [&] { return make_text_floor_codec(alg, fx.keys); });
    }

    const codec& floor = *row[c_floor];
    const std::string token = floor.encode(fx.main_claims);
    // Pushed once per algorithm in the order of all_algs(), which is what lets main_token index by
    // alg.index.
    fx.main_tokens.push_back(token);
    // Correctly signed with the fixture key, so a codec that accepts it has failed to check exp,
    // not the signature.
    const std::string expired_token = floor_encode_json(alg, fx.keys, claims_json(expired));

    // The checks form one chain, so only the first failure is noted. They run in both directions:
    // the floor must accept the contender's token and the contender the floor's, which catches an
    // encode and decode that agree only with each other.
    for (int c = 0; c < c_count; ++c) {
      auto& cd = row[static_cast<std::size_t>(c)];
      if (!cd) {
        continue;
      }
      std::string fault;
      const std::string own = cd->encode(fx.main_claims);
      if (own.empty()) {
        fault = "encoding failed";
      } else if (!floor.decode(own)) {
        fault = "its token does not verify with the floor";
      } else if (!cd->decode(token)) {
        fault = "it rejects the floor's token";
      } else if (cd->decode(tampered(token))) {
        fault = "it accepts a changed token";
      } else if (cd->decode(expired_token)) {
        fault = "it accepts an expired token";
      }
      if (!fault.empty()) {
        fx.notes.push_back(std::string(contender_names[c]) + " " + alg.name + ": " + fault +
                           "; its rows are left out.");
        // A null slot is how the later code learns that these rows are gone; codec_for returns it
        // as a null pointer.
        cd.reset();
        continue;
      }
      // ECDSA and RSA-PSS signatures contain fresh randomness, so two tokens for the same claims
      // differ anyway. For the other families equal input gives equal bytes, and a difference is
      // worth a note, but the rows stay.
      if ((c == c_key || c == c_pem) && alg.fam != family::ecdsa && alg.fam != family::rsa_pss &&
          own != token) {
        fx.notes.push_back(std::string(contender_names[c]) + " " + alg.name +
                           ": token differs from the floor's.");
      }
    }
  }

  // Payload tokens: the six claims plus filler claims of 36 bytes each
  // ("x00000":"...24 characters...",).
  const std::size_t base = claims_json(fx.main_claims).dump().size();
  for (std::size_t target : payload_sizes) {
    nlohmann::json payload = claims_json(fx.main_claims);
    // Both sizes are unsigned, so without this test a target below base would wrap round to a huge
    // filler count. With a base of 204 bytes, for example, 4096 gives 3892 / 36 = 108 fillers and
    // a payload of 204 + 108 * 36 = 4092 bytes.
    if (target > base) {
      for (std::size_t i = 0; i < (target - base) / 36; ++i) {
        char name[24];
        // Five padded digits keep each filler at 36 bytes and each name distinct. The largest
        // target needs about 29,000 fillers, well within five digits.
        std::snprintf(name, sizeof name, "x%05zu", i);
        payload[name] = "abcdefghijklmnopqrstuvwx";
      }
    }
    fx.payload_bytes[target] = payload.dump().size();
    for (const char* name : payload_algs) {
      const alg_desc& alg = alg_by_name(name);
      // Signed once by the floor, so that all contenders decode exactly the same bytes.
      fx.payload_tokens[{alg.index, target}] = floor_encode_json(alg, fx.keys, payload);
    }
  }

  // An empty JWK text (a key without a JWK form) leaves out its from_jwk row.
  for (const key_case& k : key_cases) {
    std::string jwk;
    try {
      jwk = jwk_text(key_text(fx, k), k.is_private);
    } catch (const std::exception& e) {
      fx.notes.push_back(std::string(k.name) + " JWK: " + e.what() +
                         "; its from_jwk row is left out.");
    }
    // Pushed even when jwk_text threw, because key_input relies on one entry for each key case, in
    // the same order.
    fx.jwk_texts.push_back(std::move(jwk));
  }

  fx.jws = make_jws_set(fx.keys, fx.main_claims, fx.notes);
  fx.jwks = make_jwks_rows(fx.keys, fx.main_claims, fx.notes);
  fx.pkey = make_pkey_set(fx.keys, fx.notes);

  // The kid rows. The token comes from the set codec (the floor's has no
  // "kid"); both contenders decode it.
  const alg_desc& kalg = alg_by_name(kid_alg);
  std::string fault;
  try {
    fx.kid_set = make_key_set_codec(kalg, fx.keys, kid_set_size, fx.kid_set_contents);
  } catch (const std::exception& e) {
    fault = e.what();
  }
  const codec* floor = codec_for(fx, kalg, c_floor);
  const codec* by_key = codec_for(fx, kalg, c_key);
  // A failed factory leaves kid_set null with fault already set, so this test also guards the
  // dereferences below.
  if (fault.empty()) {
    fx.kid_token = fx.kid_set->encode(fx.main_claims);
    if (fx.kid_token.empty()) {
      fault = "encoding failed";
    } else if (!floor->decode(fx.kid_token)) {
      fault = "its token does not verify with the floor";
    } else if (!fx.kid_set->decode(fx.kid_token)) {
      fault = "it rejects its own token";
    } else if (by_key == nullptr || !by_key->decode(fx.kid_token)) {
      fault = "jwt-key rejects its token";
    } else if (fx.kid_set->decode(tampered(fx.kid_token))) {
      fault = "it accepts a changed token";
    } else if (fx.kid_set->decode(fx.kid_set->encode(expired))) {
      fault = "it accepts an expired token";
    }
  }
  if (!fault.empty()) {
    fx.notes.push_back(kid_name(kid_set_contender) + ": " + fault + "; the kid rows are left out.");
    fx.kid_set.reset();
  }
}

// The returned function holds pointers into fx and to the token, so both must outlive it. For
// encode the token is not used. Callers must test for an empty function, since calling one throws
// std::bad_function_call.
std::function<void()> op_of(const fixture& fx, const codec* cd, bool encode,
                            const std::string* token) {
  if (cd == nullptr) {
    return {};
  }
  if (encode) {
    return [cd, cl = &fx.main_claims] {
      std::string t = cd->encode(*cl);
      benchmark::DoNotOptimize(t);
    };
  }
  return [cd, token] {
    bool ok = cd->decode(*token);
    benchmark::DoNotOptimize(ok);
  };
}

// Uses the token of the first algorithm in the table, the same one as the threads/control
// benchmark, so fx.main_tokens must not be empty.
std::function<void()> control_op(const fixture& fx) {
  return [token = &fx.main_tokens[0]] {
    bool ok = json_control(*token);
    benchmark::DoNotOptimize(ok);
  };
}

// Keeps the address of k, so pass an element of key_cases. No reused decoder is supplied, so for
// km_reused the operation only returns false.
std::function<void()> keyread_op(const fixture& fx, const key_case& k, int method) {
  if (key_input(fx, k, method).empty()) {
    return {};
  }
  return [kc = &k, text = &(key_input(fx, k, method)), method] {
    bool ok = read_key(*kc, *text, method, nullptr);
    benchmark::DoNotOptimize(ok);
  };
}

void register_all(const fixture& fx) {
  for (const auto& alg : all_algs()) {
    const std::string* token = &main_token(fx, alg);
    for (int c = 0; c < c_count; ++c) {
      const codec* cd = codec_for(fx, alg, c);
      if (cd == nullptr) {
        continue;
      }
      const claims* cl = &fx.main_claims;
      configure(benchmark::RegisterBenchmark(main_name(alg, "encode", c).c_str(),
                                             [cd, cl](benchmark::State& st) {
                                               pin(st.thread_index());
                                               for (auto _ : st) {
                                                 std::string t = cd->encode(*cl);
                                                 benchmark::DoNotOptimize(t);
                                               }
                                             }));
      if (c != c_floor_text) { // its decode is the floor's
        decode_bench(main_name(alg, "decode", c), cd, token);
      }
    }
  }

  for (const char* name : payload_algs) {
    const alg_desc& alg = alg_by_name(name);
    for (std::size_t size : payload_sizes) {
      for (int c : payload_contenders) {
        if (const codec* cd = codec_for(fx, alg, c)) {
          decode_bench(payload_name(alg, size, c), cd, &payload_token(fx, alg, size));
        }
      }
    }
  }

  // Each call to Threads adds another run of the same benchmark, so one registration yields a row
  // for every entry of thread_counts.
  auto with_threads = [](benchmark::internal::Benchmark* b) {
    for (int n : thread_counts) {
      b->Threads(n);
    }
  };
  const std::string* control_token = &fx.main_tokens[0];
  with_threads(
      configure(benchmark::RegisterBenchmark(control_name, [control_token](benchmark::State& st) {
        pin(st.thread_index());
        for (auto _ : st) {
          bool ok = json_control(*control_token);
          benchmark::DoNotOptimize(ok);
        }
      })));
  for (const char* name : thread_algs) {
    const alg_desc& alg = alg_by_name(name);
    for (int c : thread_contenders(alg)) {
      if (const codec* cd = codec_for(fx, alg, c)) {
        with_threads(decode_bench(threads_name(alg, c), cd, &main_token(fx, alg)));
      }
    }
  }

  // A kid_set that survived build_fixture implies that the jwt-key codec exists and accepts
  // kid_token, so the codec needs no null test here.
  if (fx.kid_set) {
    decode_bench(kid_name(c_key), codec_for(fx, alg_by_name(kid_alg), c_key), &fx.kid_token);
    decode_bench(kid_name(kid_set_contender), fx.kid_set.get(), &fx.kid_token);
  }

  register_jws(fx.jws);
  register_jwks(fx.jwks);
  register_pkey(fx.pkey);

  for (const key_case& k : key_cases) {
    const key_case* kc = &k;
    for (int m = 0; m < km_count; ++m) {
      const std::string* text = &(key_input(fx, k, m));
      if (text->empty()) {
        continue;
      }
      configure(benchmark::RegisterBenchmark(keyread_name(k, m).c_str(),
                                             [kc, text, m](benchmark::State& st) {
                                               pin(st.thread_index());
                                               // Made once per run and thread, outside the timed
                                               // loop, so km_reused is charged for reading alone.
                                               // The other methods ignore it.
                                               reused_decoder reused(kc->is_private, kc->keytype);
                                               for (auto _ : st) {
                                                 bool ok = read_key(*kc, *text, m, &reused);
                                                 benchmark::DoNotOptimize(ok);
                                               }
                                             }));
    }
  }
}

// --profile=main/ALG/OP/CONTENDER[:N], payload/ALG/BYTES/CONTENDER[:N],
// keyread/KEY/METHOD[:N], kid/ALG/CONTENDER[:N] or jws/ALG/OP/CONTENDER[:N] runs that operation N
// times (default 2000) outside Google Benchmark, so that a profiler sees nothing else, for example:
//   valgrind --tool=callgrind --toggle-collect='*profile_loop*'
//            jwt_bench --profile=main/HS256/decode/jwt-key:500
// and divide the instruction count by N.
namespace {

// Kept out of line so that the function has a symbol of its own for the profiler's pattern to
// match. The sum makes the results used: encode adds token lengths, and decode adds 1 for each
// accepted token, so a sum equal to n means that every call succeeded.
__attribute__((noinline)) std::size_t profile_loop(const codec& cd, const claims& cl, bool encode,
                                                   const std::string& token, long n) {
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    if (encode) {
      sum += cd.encode(cl).size();
    } else {
      sum += cd.decode(token) ? 1 : 0;
    }
  }
  return sum;
}

__attribute__((noinline)) std::size_t
profile_loop_keyread(const key_case& k, const std::string& text, int method, long n) {
  // Built inside the profiled function, so its one-time cost is part of the count; a larger n
  // spreads it thinner.
  reused_decoder reused(k.is_private, k.keytype);
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    sum += read_key(k, text, method, &reused) ? 1 : 0;
  }
  return sum;
}

} // namespace

// Tries the keyread, kid, jws, jwks and pkey names in turn and treats what is left as main or
// payload. Returns 0 after a run and 2 for a malformed spec or an absent contender. An unknown
// algorithm, a count that is not a number or a payload size with no token ends in an exception
// instead.
int run_profile(const fixture& fx, const std::string& spec) {
  std::string what = spec;
  long n = 2000;
  // The last colon is the one that counts, so "keyread/RSA-2048_public/jwt::key:500" splits into
  // the full method name and 500.
  const auto colon = what.rfind(':');
  if (colon != std::string::npos) {
    n = std::stol(what.substr(colon + 1));
    what.resize(colon);
  }
  std::vector<std::string> parts;
  std::stringstream in(what);
  for (std::string part; std::getline(in, part, '/');) {
    parts.push_back(part);
  }
  for (const key_case& k : key_cases) {
    for (int m = 0; m < km_count; ++m) {
      // Compares whole names built by the same function that registration uses, so a name copied
      // from the benchmark list matches here.
      if (keyread_name(k, m) == what) {
        const std::size_t sum = profile_loop_keyread(k, key_input(fx, k, m), m, n);
        std::cout << spec << ": " << n << " calls, result sum " << sum << '\n';
        return 0;
      }
    }
  }
  for (int c : {static_cast<int>(c_key), kid_set_contender}) {
    const codec* cd = c == c_key ? codec_for(fx, alg_by_name(kid_alg), c_key) : fx.kid_set.get();
    // A missing codec falls through to the later branches and ends in the usage message.
    if (kid_name(c) == what && cd != nullptr) {
      const std::size_t sum = profile_loop(*cd, fx.main_claims, false, fx.kid_token, n);
      std::cout << spec << ": " << n << " calls, result sum " << sum << '\n';
      return 0;
    }
  }
  if (run_jws_profile(fx.jws, what, n)) {
    return 0;
  }
  if (run_jwks_profile(fx.jwks, what, n)) {
    return 0;
  }
  if (run_pkey_profile(fx.pkey, what, n)) {
    return 0;
  }
  if (parts.size() != 4 || (parts[0] != "main" && parts[0] != "payload")) {
    std::cerr << "jwt_bench: --profile wants main/ALG/OP/CONTENDER, payload/ALG/BYTES/CONTENDER, "
                 "keyread/KEY/METHOD, kid/ALG/CONTENDER or jws/ALG/OP/CONTENDER\n";
    return 2;
  }
  const alg_desc& alg = alg_by_name(parts[1]);
  int c = -1;
  for (int i = 0; i < c_count; ++i) {
    if (parts[3] == contender_names[i]) {
      c = i;
    }
  }
  const codec* cd = c < 0 ? nullptr : codec_for(fx, alg, c);
  if (cd == nullptr) {
    std::cerr << "jwt_bench: no contender " << parts[3] << " for " << alg.name << '\n';
    return 2;
  }
  // In a main spec, any operation other than "encode" decodes. A payload spec has a byte count in
  // this place and only decodes.
  const bool encode = parts[0] == "main" && parts[2] == "encode";
  const std::string& token =
      parts[0] == "main" ? main_token(fx, alg) : payload_token(fx, alg, std::stoul(parts[2]));
  const std::size_t sum = profile_loop(*cd, fx.main_claims, encode, token, n);
  std::cout << spec << ": " << n << " calls, result sum " << sum << '\n';
  return 0;
}

} // namespace bench

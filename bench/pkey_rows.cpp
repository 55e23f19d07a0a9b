// bench/pkey_rows.cpp - the handle rows; see pkey_rows.hpp.
#include "pkey_rows.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <system_error>

#include <openssl/pem.h>

#include <jwt/jwt.hpp>

#include "measure.hpp"

namespace bench {

// Compares signing and verifying with a key made from an EVP_PKEY handle against the same key read
// from PEM text. make_pkey_set prepares the keys and one signature per algorithm and cross-checks
// them; an algorithm that fails is noted and left out, which the other functions see as a null
// case. The timed rows, the single operations and the profile loop then all go through
// pkey_case::run. They hold plain pointers into the set, so the set must outlive the registered
// benchmarks and the returned functions.
const std::vector<const char*> pkey_algs = {"RS256", "PS256", "ES256", "EdDSA"};

namespace {

// Indexed by pkey_contender, so the order must stay that of the enum.
const char* const pkey_contender_names[pkey_count] = {"sign/jwt-pem", "sign/jwt-pkey",
                                                      "verify/jwt-pem", "verify/jwt-pkey"};

/// A token's signing input: the header and the six claims of the main token.
const std::string signing_input =
    "eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9.eyJhdWQiOiJodHRwczovL2FwaS5leGFtcGxlLmNvbS92MS9vcmRlcnMi"
    "LCJleHAiOjQxMDI0NDQ4MDAsImlhdCI6MTcwMDAwMDAwMCwiaXNzIjoiaHR0cHM6Ly9hdXRoLmV4YW1wbGUuY29tL3Jl"
    "YWxtcy9tYWluIiwianRpIjoiYjZlMmMxZDAtOTNhYS00ZTU3LThmMGMtMWQyZTNmNDA1MTYyIiwic3ViIjoidXNlci00"
    "ZjFjOWEyZS03YjNkLTRhNTEtOWU4ZiJ9";

jwt::pkey_ptr read_handle(const std::string& pem, bool private_key) {
  // The memory BIO reads the string in place without copying it, so pem must stay alive until the
  // key is parsed. The result is null when the BIO cannot be made or the PEM does not parse.
  jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return jwt::pkey_ptr(!bio          ? nullptr
                       : private_key ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                     : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

/// One algorithm's keys and a signature of the signing input.
struct pkey_case {
  jwt::algorithm alg = jwt::algorithm::NONE;
  jwt::key keys[pkey_count];
  std::string segment; // a signature of signing_input, as a token carries it

  /// One call of contender c; 1 when it signed or verified.
  std::size_t run(int c) const {
    // The two signing slots hold private keys, the other two public keys. Signing returns the
    // signature's length in bytes and verifying returns 1 or 0, so the result depends on the work
    // done and the call cannot be optimised away.
    if (c == pkey_sign_pem || c == pkey_sign_handle) {
      return keys[c].sign(alg, signing_input).first.size();
    }
    return keys[c].verify(alg, signing_input, segment).first ? 1 : 0;
  }
};

} // namespace

class pkey_set {
 public:
  // Map nodes do not move when others are added, so a pointer from find stays valid as long as the
  // set lives. The std::string key makes the lookup compare the text, not the address, of a name.
  std::map<std::string, pkey_case> cases;
  const pkey_case* find(const char* alg) const {
    const auto it = cases.find(alg);
    return it == cases.end() ? nullptr : &it->second;
  }
};

pkey_set_ptr make_pkey_set(const key_texts& keys, std::vector<std::string>& notes) {
  auto set = std::make_shared<pkey_set>();
  for (const char* name : pkey_algs) {
    const alg_desc& desc = alg_by_name(name);
    pkey_case k;
    k.alg = jwt::str_to_alg(name);
    // Each key has its own error code, so a failure stays visible whatever the later calls write.
    std::error_code ec[pkey_count];
    const jwt::pkey_ptr priv = read_handle(keys.signing_key(desc), true);
    const jwt::pkey_ptr pub = read_handle(keys.verifying_key(desc), false);
    k.keys[pkey_sign_pem] = jwt::key::private_pem(keys.signing_key(desc), ec[pkey_sign_pem]);
    k.keys[pkey_sign_handle] = jwt::key::from_pkey(priv.get(), ec[pkey_sign_handle]);
    k.keys[pkey_verify_pem] = jwt::key::public_pem(keys.verifying_key(desc), ec[pkey_verify_pem]);
    k.keys[pkey_verify_handle] = jwt::key::from_pkey(pub.get(), ec[pkey_verify_handle]);
    std::string fault;
    if (std::any_of(std::begin(ec), std::end(ec), [](const std::error_code& e) { return !!e; })) {
      fault = "a key was not made";
    }
    // Tries all four pairs of signer and verifier, so a handle key must agree with the PEM key in
    // both directions.
    for (int s : {pkey_sign_pem, pkey_sign_handle}) {
      const auto sig = k.keys[s].sign(k.alg, signing_input);
      std::string segment = jwt::base64_encode(sig.first.data(), sig.first.size());
      // The URL-safe form is written over the padded one and the string is cut to the returned
      // length: 64 signature bytes are 88 characters of padded Base64 and 86 without the padding.
      segment.resize(jwt::base64_uri_encode(&segment[0], segment.size()));
      for (int v : {pkey_verify_pem, pkey_verify_handle}) {
        // Only the first fault is kept; once there is one, no further pair is verified.
        if (fault.empty() &&
            (sig.second || !k.keys[v].verify(k.alg, signing_input, segment).first)) {
          fault = std::string(pkey_contender_names[v]) + " refuses the signature of " +
                  pkey_contender_names[s];
        }
      }
      // The last signer wins, so both verify rows work on the handle key's signature.
      k.segment = segment;
    }
    if (!fault.empty()) {
      notes.push_back(std::string("pkey ") + name + ": " + fault + "; its rows are left out.");
      continue;
    }
    set->cases.emplace(name, std::move(k));
  }
  return set;
}

std::string pkey_name(const char* alg, int c) {
  return std::string("pkey/") + alg + "/" + pkey_contender_names[c];
}

std::function<void()> pkey_op(const pkey_set_ptr& set, const char* alg, int c) {
  const pkey_case* k = set ? set->find(alg) : nullptr;
  if (k == nullptr) {
    return {};
  }
  return [k, c] {
    std::size_t r = k->run(c);
    benchmark::DoNotOptimize(r);
  };
}

void register_pkey(const pkey_set_ptr& set) {
  for (const char* alg : pkey_algs) {
    const pkey_case* k = set ? set->find(alg) : nullptr;
    for (int c = 0; c < pkey_count && k != nullptr; ++c) {
      benchmark::RegisterBenchmark(pkey_name(alg, c).c_str(),
                                   [k, c](benchmark::State& st) {
                                     // Pinning comes before the timed loop, so its cost is not
                                     // measured.
                                     pin(st.thread_index());
                                     for (auto _ : st) {
                                       std::size_t r = k->run(c);
                                       benchmark::DoNotOptimize(r);
                                     }
                                   })
          ->Unit(benchmark::kNanosecond)
          ->UseRealTime()
          ->ComputeStatistics("min", [](const std::vector<double>& v) {
            // The aggregate name "min" is what table_reporter::ns looks up for the fastest
            // repetition.
            return *std::min_element(v.begin(), v.end());
          });
    }
  }
}

namespace {

// Kept out of line so that a profiler shows the loop as a frame of its own.
__attribute__((noinline)) std::size_t pkey_profile_loop(const pkey_case& k, int c, long n) {
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    sum += k.run(c);
  }
  return sum;
}

} // namespace

bool run_pkey_profile(const pkey_set_ptr& set, const std::string& name, long n) {
  for (const char* alg : pkey_algs) {
    const pkey_case* k = set ? set->find(alg) : nullptr;
    for (int c = 0; c < pkey_count && k != nullptr; ++c) {
      if (pkey_name(alg, c) == name) {
        const std::size_t sum = pkey_profile_loop(*k, c, n);
        // For a verify row the sum equals n when every call accepted the signature.
        std::cout << name << ": " << n << " calls, result sum " << sum << '\n';
        return true;
      }
    }
  }
  return false;
}

} // namespace bench

// bench/jws_rows.cpp - the JWS rows; see jws_rows.hpp.
#include "jws_rows.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>

#include <jwt/jws.hpp>
#include <jwt/jws_json.hpp>
#include <jwt/jwt.hpp>

#include "measure.hpp"

namespace bench {

// Compares ways of signing and verifying the same JWS token with keys parsed in advance, for three
// algorithms. make_jws_set builds one jws_case per algorithm and keeps it only if its operations
// agree on header and payload, so that the rows do comparable work. Registered benchmarks, single
// operations and the profile loop look a case up by algorithm and call its run(c). They hold plain
// pointers into the set, which must outlive them. The names table is indexed by jws_contender, so
// its order must match the enum.
const std::vector<const char*> jws_algs = {"HS256", "RS256", "ES256"};

namespace {

const char* const jws_contender_names[jws_count] = {"verify/jwt-verify_jws", "verify/jwt-decode",
                                                    "sign/jwt-sign_jws", "sign/jwt_object",
                                                    "verify/jwt-verify_jws_json-general"};

/// One algorithm's keys, token and payload bytes.
struct jws_case {
  std::string alg;
  jwt::key sign_key, verify_key;
  claims cl;
  std::string token;
  std::string payload; // the token's payload bytes (its claims JSON)
  std::string general; // the token in the general JSON form

  /// general_of is `t` in the general JSON form, its one signature.
  static std::string general_of(const std::string& t) {
    // Cuts at the first and last dots: in "aa.bbb.cc" they are at 2 and 6, so the payload is
    // substr(3, 3), "bbb", and the signature is substr(7), "cc". The caller must pass a compact
    // token with both dots.
    const std::size_t first = t.find('.');
    const std::size_t last = t.rfind('.');
    nlohmann::json doc = {
        {"payload", t.substr(first + 1, last - first - 1)},
        {"signatures", nlohmann::json::array({{{"protected", t.substr(0, first)},
                                               {"signature", t.substr(last + 1)}}})}};
    return doc.dump();
  }

  std::string object_sign() const {
    std::error_code ec;
    jwt::jwt_object obj{
        jwt::params::algorithm(alg),
        jwt::params::payload({{"iss", cl.iss}, {"sub", cl.sub}, {"aud", cl.aud}, {"jti", cl.jti}}),
        jwt::params::key(sign_key)};
    obj.add_claim("iat", cl.iat).add_claim("exp", cl.exp);
    std::string t = obj.signature(ec);
    return ec ? std::string() : t;
  }
  // Signs the stored payload bytes, with a "typ" header so that the result can carry the same
  // header as object_sign's token; make_jws_set compares the two. A failure gives an empty string,
  // which run reports as size 0.
  std::string sign_payload() const {
    std::error_code ec;
    std::string t =
        jwt::sign_jws(payload, ec, jwt::params::algorithm(alg), jwt::params::key(sign_key),
                      jwt::params::headers({{"typ", "JWT"}}));
    return ec ? std::string() : t;
  }
  bool verify(const std::string& t, std::string* out = nullptr) const {
    std::error_code ec;
    jwt::jws got =
        jwt::verify_jws(t, ec, jwt::params::algorithms({alg}), jwt::params::key(verify_key));
    // The payload is moved out whatever ec says, so a caller must check the returned bool before
    // using *out. The timed calls pass no out and skip the move.
    if (out != nullptr) {
      *out = std::move(got.payload);
    }
    return !ec;
  }
  bool verify_general(const std::string& t, std::string* out = nullptr) const {
    std::error_code ec;
    jwt::jws_json_result got =
        jwt::verify_jws_json(t, ec, jwt::params::algorithms({alg}), jwt::params::key(verify_key));
    if (out != nullptr) {
      *out = std::move(got.payload);
    }
    return !ec;
  }
  bool decode(const std::string& t) const {
    std::error_code ec;
    auto obj = jwt::decode(t, jwt::params::algorithms({alg}), ec, jwt::params::key(verify_key),
                           jwt::params::verify(false));
    return !ec;
  }
  /// One call of contender c; its result's size, for the profile loop.
  std::size_t run(int c) const {
    switch (c) {
    case jws_verify:
      return verify(token) ? 1 : 0;
    case jws_decode:
      return decode(token) ? 1 : 0;
    case jws_sign:
      // The signing cases return the token's length, the verifying cases 1 or 0, so the profile
      // sum of a signing row is the total length of its tokens, not a count of calls.
      return sign_payload().size();
    case jws_general:
      return verify_general(general) ? 1 : 0;
    default:
      return object_sign().size();
    }
  }
};

} // namespace

class jws_set {
 public:
  // Elements of a std::map keep their address, so the pointers find returns stay valid while the
  // set lives.
  std::map<std::string, jws_case> cases;
  const jws_case* find(const char* alg) const {
    const auto it = cases.find(alg);
    return it == cases.end() ? nullptr : &it->second;
  }
};

jws_set_ptr make_jws_set(const key_texts& keys, const claims& cl, std::vector<std::string>& notes) {
  auto set = std::make_shared<jws_set>();
  for (const char* name : jws_algs) {
    const alg_desc& alg = alg_by_name(name);
    jws_case k;
    k.alg = name;
    k.cl = cl;
    std::string fault;
    try {
      std::error_code ec;
      if (alg.fam == family::hmac) {
        k.sign_key = jwt::key::secret(keys.signing_key(alg));
        k.verify_key = k.sign_key;
      } else {
        k.sign_key = jwt::key::private_pem(keys.signing_key(alg), ec);
        // The public key is read only after a clean private read, because a second call with the
        // same ec could replace the first error.
        if (!ec) {
          k.verify_key = jwt::key::public_pem(keys.verifying_key(alg), ec);
        }
      }
      k.token = ec ? std::string() : k.object_sign();
      std::string payload;
      std::string again;
      // The order matters: the first verify supplies the payload bytes, k.payload is set from them
      // before sign_payload signs it, and k.general is built before verify_general reads it. The
      // two signers are compared by header and payload, not by whole token, because an ECDSA
      // signature normally differs from one signing to the next.
      if (k.token.empty()) {
        fault = "jwt_object signing failed";
      } else if (!k.verify(k.token, &payload)) {
        fault = "verify_jws rejects jwt_object's token";
      } else if (!k.decode(k.token)) {
        fault = "decode rejects the token";
      } else if ((k.payload = payload, !k.verify(k.sign_payload(), &again)) || again != payload) {
        fault = "sign_jws's token does not verify with its payload";
      } else if (k.token.substr(0, k.token.find('.')) !=
                 k.sign_payload().substr(0, k.token.find('.'))) {
        fault = "sign_jws's header differs from jwt_object's";
      } else if ((k.general = jws_case::general_of(k.token),
                  !k.verify_general(k.general, &again)) ||
                 again != payload) {
        fault = "verify_jws_json rejects the token's general form";
      }
    } catch (const std::exception& e) {
      fault = e.what();
    }
    // A fault costs only this algorithm its rows; the returned set may be empty but is not null.
    if (!fault.empty()) {
      notes.push_back(std::string("jws ") + name + ": " + fault + "; its rows are left out.");
      continue;
    }
    set->cases.emplace(name, std::move(k));
  }
  return set;
}

std::string jws_name(const char* alg, int c) {
  return std::string("jws/") + alg + "/" + jws_contender_names[c];
}

std::function<void()> jws_op(const jws_set_ptr& set, const char* alg, int c) {
  const jws_case* k = set ? set->find(alg) : nullptr;
  if (k == nullptr) {
    return {};
  }
  return [k, c] {
    std::size_t r = k->run(c);
    benchmark::DoNotOptimize(r);
  };
}

void register_jws(const jws_set_ptr& set) {
  for (const char* alg : jws_algs) {
    const jws_case* k = set ? set->find(alg) : nullptr;
    if (k == nullptr) {
      continue;
    }
    for (int c = 0; c < jws_count; ++c) {
      benchmark::RegisterBenchmark(jws_name(alg, c).c_str(),
                                   [k, c](benchmark::State& st) {
                                     pin(st.thread_index());
                                     for (auto _ : st) {
                                       std::size_t r = k->run(c);
                                       benchmark::DoNotOptimize(r);
                                     }
                                   })
          ->Unit(benchmark::kNanosecond)
          ->UseRealTime()
          ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
          });
    }
  }
}

namespace {

__attribute__((noinline)) std::size_t jws_profile_loop(const jws_case& k, int c, long n) {
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    sum += k.run(c);
  }
  return sum;
}

} // namespace

bool run_jws_profile(const jws_set_ptr& set, const std::string& name, long n) {
  // Finds the row by building each name in turn, before the profiled loop starts. An algorithm
  // that was left out has no case, so its names end in false.
  for (const char* alg : jws_algs) {
    const jws_case* k = set ? set->find(alg) : nullptr;
    for (int c = 0; c < jws_count && k != nullptr; ++c) {
      if (jws_name(alg, c) == name) {
        const std::size_t sum = jws_profile_loop(*k, c, n);
        std::cout << name << ": " << n << " calls, result sum " << sum << '\n';
        return true;
      }
    }
  }
  return false;
}

} // namespace bench

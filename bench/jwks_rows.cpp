// bench/jwks_rows.cpp - the key-set rows; see jwks_rows.hpp.
#include "jwks_rows.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <stdexcept>
#include <system_error>

#include <jwt/jwt.hpp>

#include "measure.hpp"

namespace bench {

namespace {

// Benchmarks reading JWT keys from JWK and key-set text. make_jwks_rows builds the texts and the
// token once, in a jwks_rows object, and run(c) then performs one call of contender c and returns
// 1 when it went as expected. Registered benchmarks, single operations and the profile loop all go
// through run, so they measure the same work. The contender number ties the enum, this table and
// run's switch together, so the three must change together.
const char* const jwks_contender_names[jwks_count] = {"RS256/floor-entry", "RS256/jwt-key_set",
                                                      "RS256/jwt-key_set-all", "hostile/from_jwks",
                                                      "hostile/from_jwks-public_only"};

const char* const set_algs[] = {"RS256", "ES256", "ES384", "ES512", "EdDSA"};
constexpr std::size_t set_size = 10;
// Index 5 falls on RS256 in the cycle too (5 % 5 = 0), so entries 0 and 5 hold the same fixture
// key and only the kid, key-00 or key-05, tells them apart.
constexpr std::size_t selected = 5;
constexpr std::size_t hostile_bytes = 1 << 20;

std::string b64url(const std::string& bytes) {
  return jwt::detail::b64url_encode(bytes);
}

std::string kid_at(std::size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "key-%02zu", i);
  return name;
}

} // namespace

class jwks_rows {
 public:
  std::string set_text;   // the set of 10
  std::string entry_text; // its entry key-05
  std::string token;      // RS256, "kid":"key-05"
  std::string hostile;    // the 1 MiB set
  std::size_t hostile_entries = 0;

  bool decode_with(const jwt::key& k) const {
    std::error_code ec;
    auto obj = jwt::decode(token, jwt::params::algorithms({"RS256"}), ec, jwt::params::key(k));
    return !ec;
  }
  bool decode_with(const jwt::key_set& s) const {
    std::error_code ec;
    auto obj = jwt::decode(token, jwt::params::algorithms({"RS256"}), ec, jwt::params::keys(s));
    return !ec;
  }
  /// One call of contender c; nonzero for a call that did its work.
  std::size_t run(int c) const {
    std::error_code ec;
    switch (c) {
    case jwks_floor:
      return decode_with(jwt::key::from_jwk(entry_text, ec)) ? 1 : 0;
    case jwks_lazy:
      return decode_with(jwt::key_set::from_jwks(set_text, ec)) ? 1 : 0;
    case jwks_all: {
      // A count other than 10 returns 0 without decoding, since && stops there, so an entry lost
      // in reading shows as a failed call.
      const jwt::key_set s = jwt::key_set::from_jwks(set_text, ec);
      return s.keys().size() == set_size && decode_with(s) ? 1 : 0;
    }
    case jwks_hostile:
      return jwt::key_set::from_jwks(hostile, ec).skip_reason(kid_at(0)) ? 1 : 0;
    default: {
      // Every hostile entry carries "d", so the expected outcome with public_only is the
      // PrivateKeyInSet error; the returned set is dropped and ec alone decides.
      jwt::key_set::read_options o;
      o.public_only = true;
      jwt::key_set::from_jwks(hostile, ec, o);
      return ec == jwt::KeyErrc::PrivateKeyInSet ? 1 : 0;
    }
    }
  }
};

jwks_rows_ptr make_jwks_rows(const key_texts& keys, const claims& cl,
                             std::vector<std::string>& notes) {
  auto rows = std::make_shared<jwks_rows>();
  try {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < set_size; ++i) {
      const alg_desc& alg = alg_by_name(i == selected ? "RS256" : set_algs[i % 5]);
      std::error_code ec;
      nlohmann::json jwk = jwt::key::public_pem(keys.verifying_key(alg), ec).to_jwk();
      if (ec || jwk.is_null()) {
        throw std::runtime_error(std::string("no JWK of the ") + alg.name + " fixture key");
      }
      // The kid goes in before the dump and the move below, so the floor's text and the set's
      // entry are the same JSON. The dump must also precede the move, which gives jwk's content
      // away.
      jwk["kid"] = kid_at(i);
      if (i == selected) {
        rows->entry_text = jwk.dump();
      }
      list.push_back(std::move(jwk));
    }
    rows->set_text = nlohmann::json{{"keys", list}}.dump();

    std::error_code ec;
    const jwt::key signer = jwt::key::private_pem(keys.signing_key(alg_by_name("RS256")), ec);
    jwt::jwt_object obj{
        jwt::params::algorithm("RS256"),
        jwt::params::payload({{"iss", cl.iss}, {"sub", cl.sub}, {"aud", cl.aud}, {"jti", cl.jti}}),
        jwt::params::key(signer)};
    obj.add_header("kid", kid_at(selected)).add_claim("iat", cl.iat).add_claim("exp", cl.exp);
    rows->token = obj.signature(ec);

    // RSA entries of random 16384-bit "n" and "d" up to 1 MiB.
    std::mt19937 gen(7);
    std::string bytes(2048, '\0');
    const auto number = [&] {
      for (char& b : bytes) {
        b = static_cast<char>(gen() & 0xff);
      }
      // The top bit makes the number exactly 2048 * 8 = 16384 bits long, whatever the generator
      // gave.
      bytes.front() = static_cast<char>(bytes.front() | 0x80);
      bytes.back() = static_cast<char>(bytes.back() | 0x01);
      return b64url(bytes);
    };
    std::string text = "{\"keys\":[";
    for (std::size_t i = 0;; ++i) {
      const std::string entry = nlohmann::json{
          {"kty", "RSA"},
          {"kid", kid_at(i)},
          {"n", number()},
          {"e", "AQAB"},
          {"d", number()}}.dump();
      // The 3 extra bytes are a comma and the closing "]}", so the finished text stays within 1
      // MiB. A number of 2048 bytes takes about 2731 base64url characters, an entry about 5.5 KB,
      // and the set ends at about 190 entries.
      if (text.size() + entry.size() + 3 > hostile_bytes) {
        break;
      }
      text += (i == 0 ? "" : ",") + entry;
      rows->hostile_entries = i + 1;
    }
    rows->hostile = text + "]}";
    // Each contender runs once before any timing, so that no row reports the speed of a call that
    // fails. One failure gives up all the key-set rows, because the throw leads to the null return
    // below.
    for (int c = 0; c < jwks_count; ++c) {
      if (rows->run(c) != 1) {
        throw std::runtime_error(std::string(jwks_contender_names[c]) + " fails its check");
      }
    }
  } catch (const std::exception& e) {
    notes.push_back(std::string("jwks: ") + e.what() + "; its rows are left out.");
    return nullptr;
  }
  return rows;
}

std::string jwks_name(int c) {
  return std::string("jwks/") + jwks_contender_names[c];
}

std::function<void()> jwks_op(const jwks_rows_ptr& rows, int c) {
  if (!rows) {
    return {};
  }
  const jwks_rows* r = rows.get();
  // The closure keeps r, not the shared_ptr, so the caller must hold rows for as long as it uses
  // the function.
  return [r, c] {
    std::size_t n = r->run(c);
    benchmark::DoNotOptimize(n);
  };
}

void register_jwks(const jwks_rows_ptr& rows) {
  for (int c = 0; rows && c < jwks_count; ++c) {
    const jwks_rows* r = rows.get();
    benchmark::RegisterBenchmark(jwks_name(c).c_str(),
                                 [r, c](benchmark::State& st) {
                                   pin(st.thread_index());
                                   for (auto _ : st) {
                                     std::size_t n = r->run(c);
                                     benchmark::DoNotOptimize(n);
                                   }
                                 })
        ->Unit(benchmark::kNanosecond)
        ->UseRealTime()
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
          return *std::min_element(v.begin(), v.end());
        });
  }
}

namespace {

// noinline keeps the loop a function of its own in a profile. The sum counts the successful calls:
// 1000 good calls give 1000.
__attribute__((noinline)) std::size_t jwks_profile_loop(const jwks_rows& r, int c, long n) {
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    sum += r.run(c);
  }
  return sum;
}

} // namespace

bool run_jwks_profile(const jwks_rows_ptr& rows, const std::string& name, long n) {
  for (int c = 0; rows && c < jwks_count; ++c) {
    if (jwks_name(c) == name) {
      const std::size_t sum = jwks_profile_loop(*rows, c, n);
      std::cout << name << ": " << n << " calls, result sum " << sum << '\n';
      return true;
    }
  }
  return false;
}

} // namespace bench

// Many threads encoding and decoding at once with shared keys.
//
// The library keeps no mutable shared state, so eight threads that encode and
// decode every algorithm at the same time, all sharing the same key texts,
// the same parsed jwt::key objects, the same const token objects and the same
// received token texts, must each get exactly the results that one thread
// gets alone. The ThreadSanitizer build (scripts/test.sh tsan) runs this test
// to show that no data race hides behind equal results.
#include <jwt/jwt.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/algorithm_keys.hpp"

namespace {

constexpr int thread_count = 8;
constexpr int rounds = 3;

// One algorithm with its keys: text and parsed, for signing and verifying.
struct algorithm_keys {
  jwt::algorithm alg;
  std::string name;
  std::string sign_text;
  std::string verify_text;
  jwt::key sign_key;
  jwt::key verify_key;
};

// Every algorithm of the table, none included, with its fixture keys.
std::vector<algorithm_keys> make_keys() {
  std::vector<algorithm_keys> keys;
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    const jwt_test::algorithm_keys texts = jwt_test::fixture_keys(row.alg);
    algorithm_keys k;
    k.alg = row.alg;
    k.name = texts.name;
    if (row.family == jwt::alg_family::none || row.family == jwt::alg_family::hmac) {
      k.sign_text = k.verify_text = "shared secret for " + k.name;
      k.sign_key = k.verify_key = jwt::key::secret(k.sign_text);
    } else {
      std::error_code ec;
      k.sign_text = texts.sign;
      k.verify_text = texts.verify;
      k.sign_key = jwt::key::private_pem(k.sign_text, ec);
      EXPECT_FALSE(ec) << k.name;
      k.verify_key = jwt::key::public_pem(k.verify_text, ec);
      EXPECT_FALSE(ec) << k.name;
    }
    keys.push_back(std::move(k));
  }
  return keys;
}

bool is_randomised(jwt::algorithm alg) {
  return jwt::algorithm_family(alg) == jwt::alg_family::ecdsa ||
         jwt::algorithm_family(alg) == jwt::alg_family::rsa_pss;
}

// Every name of the table: the decoder accepts each token's own algorithm.
std::vector<std::string> every_algorithm_name() {
  std::vector<std::string> names;
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    names.emplace_back(row.name);
  }
  return names;
}

std::string signing_input(const std::string& token) {
  return token.substr(0, token.find('.', token.find('.') + 1));
}

const std::int64_t expiry = [] {
  using namespace std::chrono;
  return static_cast<std::int64_t>(
      duration_cast<seconds>((system_clock::now() + hours(1)).time_since_epoch()).count());
}();

jwt::jwt_object make_object(const algorithm_keys& k, bool parsed) {
  jwt::jwt_object obj{jwt::params::algorithm(k.alg),
                      jwt::params::payload({{"iss", "concurrency"}, {"sub", k.name}})};
  if (parsed) {
    obj.secret(k.sign_key);
  } else {
    obj.secret(k.sign_text);
  }
  obj.add_claim("exp", expiry).add_claim("n", 42);
  return obj;
}

// What one decode gave: the code and the claims it read.
struct decode_outcome {
  std::error_code ec;
  std::string claims;
  bool operator==(const decode_outcome& o) const { return ec == o.ec && claims == o.claims; }
};

decode_outcome decode_with(const algorithm_keys& k, const std::string& token, bool parsed) {
  std::error_code ec;
  static const std::vector<std::string> names = every_algorithm_name();
  const auto allowed = jwt::params::algorithms(names);
  const jwt::jwt_object obj =
      parsed ? jwt::decode(token, allowed, ec, jwt::params::key(k.verify_key),
                           jwt::params::issuer("concurrency"))
             : jwt::decode(token, allowed, ec, jwt::params::secret(k.verify_text),
                           jwt::params::issuer("concurrency"));
  return {ec, obj.payload().create_json_obj().dump()};
}

// Everything one thread computes in one round, and what it is compared with.
struct expectations {
  std::vector<std::string> tokens;            // per algorithm and key form
  std::vector<decode_outcome> own_decoded;    // decoding those tokens
  std::vector<decode_outcome> shared_decoded; // decoding the shared tokens (valid and tampered)
};

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = make_keys();
    for (const auto& k : keys_) {
      for (const bool parsed : {false, true}) {
        objects_.push_back(make_object(k, parsed));
      }
    }
    // Received tokens that every thread decodes: each valid one, the same
    // with a changed payload, and one decoded with the wrong algorithm's key.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      std::error_code ec;
      const std::string token = objects_[2 * i].signature(ec);
      ASSERT_FALSE(ec) << keys_[i].name << ": " << ec.message();
      std::string tampered = token;
      tampered[tampered.find('.') + 2] ^= 1;
      shared_tokens_.push_back({i, token});
      shared_tokens_.push_back({i, tampered});
      // Another algorithm's key: the first from four rows on whose key
      // differs (PS* share the RSA pair with RS*, EdDSA the Ed25519 pair).
      std::size_t other = (i + 4) % keys_.size();
      while (keys_[other].verify_text == keys_[i].verify_text) {
        other = (other + 1) % keys_.size();
      }
      shared_tokens_.push_back({other, token});
    }
  }

  // One round: sign with every shared const object, decode what was signed,
  // decode the shared received tokens; in a thread-dependent order.
  expectations run_round(std::size_t start) const {
    expectations e;
    const std::size_t n = objects_.size();
    e.tokens.resize(n);
    e.own_decoded.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = (start + j) % n;
      const algorithm_keys& k = keys_[i / 2];
      std::error_code ec;
      e.tokens[i] = objects_[i].signature(ec);
      if (ec) {
        e.tokens[i] = "signing failed: " + ec.message();
      }
      e.own_decoded[i] = decode_with(k, e.tokens[i], i % 2 == 1);
    }
    const std::size_t m = shared_tokens_.size();
    e.shared_decoded.resize(2 * m);
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t i = (start + j) % m;
      const algorithm_keys& k = keys_[shared_tokens_[i].key];
      e.shared_decoded[2 * i] = decode_with(k, shared_tokens_[i].token, false);
      e.shared_decoded[2 * i + 1] = decode_with(k, shared_tokens_[i].token, true);
    }
    return e;
  }

  // Compares a round's results with the single-threaded reference; returns
  // a description of every difference.
  std::vector<std::string> compare(const expectations& got, const expectations& want) const {
    std::vector<std::string> diffs;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      const algorithm_keys& k = keys_[i / 2];
      const std::string what = k.name + (i % 2 ? " (jwt::key)" : " (key text)");
      // ECDSA and RSASSA-PSS signatures are randomised; everything before
      // them is not.
      const bool same = is_randomised(k.alg)
                            ? signing_input(got.tokens[i]) == signing_input(want.tokens[i])
                            : got.tokens[i] == want.tokens[i];
      if (!same) {
        diffs.push_back(what + ": token " + got.tokens[i] + " vs " + want.tokens[i]);
      }
      if (!(got.own_decoded[i] == want.own_decoded[i])) {
        diffs.push_back(what + ": decoding its token gave " + got.own_decoded[i].ec.message());
      }
    }
    for (std::size_t i = 0; i < got.shared_decoded.size(); ++i) {
      if (!(got.shared_decoded[i] == want.shared_decoded[i])) {
        diffs.push_back("shared token " + std::to_string(i / 2) + ": " +
                        got.shared_decoded[i].ec.message() + " vs " +
                        want.shared_decoded[i].ec.message());
      }
    }
    return diffs;
  }

  struct shared_token {
    std::size_t key;
    std::string token;
  };

  std::vector<algorithm_keys> keys_;
  std::vector<jwt::jwt_object> objects_;
  std::vector<shared_token> shared_tokens_;
};

TEST_F(Concurrency, EightThreadsGetTheSingleThreadedResults) {
  const expectations reference = run_round(0);
  // The reference itself must be what the checks intend: every own token and
  // every untampered shared token valid, every other shared one refused.
  for (std::size_t i = 0; i < reference.own_decoded.size(); ++i) {
    const bool none = keys_[i / 2].alg == jwt::algorithm::NONE;
    EXPECT_EQ(reference.own_decoded[i].ec,
              none ? std::error_code(jwt::AlgorithmErrc::NoneAlgorithmUsed) : std::error_code())
        << keys_[i / 2].name;
  }
  for (std::size_t i = 0; i < reference.shared_decoded.size(); ++i) {
    const bool valid = (i / 2) % 3 == 0 && keys_[i / 6].alg != jwt::algorithm::NONE;
    EXPECT_EQ(!reference.shared_decoded[i].ec, valid)
        << "shared token " << i / 2 << ": " << reference.shared_decoded[i].ec.message();
  }

  std::mutex mutex;
  std::condition_variable start_signal;
  bool started = false;
  std::vector<std::string> failures;
  std::atomic<int> rounds_done{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        start_signal.wait(lock, [&] { return started; });
      }
      for (int round = 0; round < rounds; ++round) {
        const auto diffs = compare(run_round(static_cast<std::size_t>(t * 7 + round)), reference);
        rounds_done.fetch_add(1);
        if (!diffs.empty()) {
          std::lock_guard<std::mutex> lock(mutex);
          failures.insert(failures.end(), diffs.begin(), diffs.end());
        }
      }
    });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  start_signal.notify_all();
  for (auto& th : threads) {
    th.join();
  }

  EXPECT_EQ(rounds_done.load(), thread_count * rounds);
  for (const auto& f : failures) {
    ADD_FAILURE() << f;
  }
}

// One jwt::verifier per algorithm, shared by all threads (the key parsed
// once; for HMAC also one made from the key text, and one with a clock
// function): every decode in every thread gives the single-threaded result.
TEST(SharedVerifier, EightThreadsGetTheSingleThreadedResults) {
  const std::vector<algorithm_keys> keys = make_keys();
  std::atomic<int> clock_calls{0};
  std::vector<jwt::verifier> verifiers;
  std::vector<std::string> tokens;
  for (const algorithm_keys& k : keys) {
    if (k.alg == jwt::algorithm::NONE) {
      continue;
    }
    verifiers.emplace_back(jwt::params::algorithms({k.name}), jwt::params::key(k.verify_key),
                           jwt::params::issuer("shared"), jwt::params::require({"sub"}),
                           jwt::params::leeway(std::chrono::seconds(5)));
    if (jwt::algorithm_family(k.alg) == jwt::alg_family::hmac) {
      verifiers.emplace_back(jwt::params::algorithms({k.name}), jwt::params::secret(k.verify_text),
                             jwt::params::issuer("shared"), jwt::params::clock([&clock_calls] {
                               clock_calls.fetch_add(1);
                               return std::chrono::system_clock::now();
                             }));
    }
    jwt::jwt_object obj{jwt::params::algorithm(k.alg), jwt::params::key(k.sign_key),
                        jwt::params::payload({{"iss", "shared"}, {"sub", k.name}})};
    const std::string token = obj.signature();
    tokens.push_back(token);
    // A changed signature: one character well inside the segment (the last
    // ones may carry unused bits, and a deterministic signature may already
    // end as a fixed replacement would).
    std::string tampered = token;
    char& inside = tampered[tampered.size() - 10];
    inside = inside == 'A' ? 'B' : 'A';
    tokens.push_back(tampered);
  }
  struct result {
    std::error_code ec;
    nlohmann::json payload;
  };
  const auto run_all = [&] {
    std::vector<result> results;
    for (const jwt::verifier& v : verifiers) {
      for (const std::string& token : tokens) {
        std::error_code ec;
        const jwt::jwt_object obj = v.decode(token, ec);
        results.push_back({ec, obj.payload().create_json_obj()});
      }
    }
    return results;
  };
  const std::vector<result> reference = run_all();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < rounds; ++round) {
        const std::vector<result> got = run_all();
        for (std::size_t i = 0; i < got.size(); ++i) {
          if (got[i].ec != reference[i].ec || got[i].payload != reference[i].payload) {
            mismatches.fetch_add(1);
          }
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
  // Every verifier accepts its own algorithm's genuine token only.
  std::size_t accepted = 0;
  for (const result& r : reference) {
    accepted += r.ec ? 0 : 1;
  }
  EXPECT_EQ(accepted, verifiers.size());
  EXPECT_GT(clock_calls.load(), 0);
}

} // namespace

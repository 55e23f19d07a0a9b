// Helpers shared by the fuzz targets.
//
// A target states what must hold for every input. A fault is reported by
// printing what went wrong and calling std::abort(), which libFuzzer (and the
// sanitizers) treat as a crash and the standalone main as a failed test.
#ifndef JWT_FUZZ_COMMON_HPP
#define JWT_FUZZ_COMMON_HPP

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

// The fixture keys of every algorithm, shared with the tests.
#include "../tests/support/algorithm_keys.hpp"

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "FUZZ FAILURE: %s %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void check(bool condition, const char* what, const std::string& detail = {}) {
  if (!condition) {
    fail(what, detail);
  }
}

/// describe renders an error code as "category:value (message)".
inline std::string describe(const std::error_code& ec) {
  return std::string(ec.category().name()) + ":" + std::to_string(ec.value()) + " (" +
         ec.message() + ")";
}

/// no_throw runs `f`; any exception leaving it is a fault.
template <typename F>
void no_throw(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    fail(what, std::string("threw: ") + e.what());
  } catch (...) {
    fail(what, "threw a non-standard exception");
  }
}

/// throwing_form_agrees runs `throwing_form`, the throwing twin of a call
/// whose error-code form reported `ec`: it must throw DecodeError with `ec`
/// exactly when `ec` is set, and throw nothing else. `what` names the form
/// in the fault's message ("throwing decode", ...).
template <typename F>
void throwing_form_agrees(const char* what, const std::error_code& ec, F&& throwing_form) {
  try {
    throwing_form();
    if (ec) {
      fail((std::string(what) + " passed where the error-code form failed").c_str(), describe(ec));
    }
  } catch (const jwt::DecodeError& e) {
    if (e.code() != ec) {
      fail((std::string(what) + " reported another code").c_str(),
           describe(e.code()) + " vs " + describe(ec));
    }
  } catch (const std::exception& e) {
    fail((std::string(what) + " threw an undocumented exception").c_str(), e.what());
  }
}

inline std::string as_string(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

/// to_segment gives `bytes` as a token segment (Base64URL without padding),
/// so that a target's mutations reach the text inside a segment directly.
inline std::string to_segment(const std::string& bytes) {
  std::string text = jwt::base64_encode(bytes.data(), bytes.size());
  text.resize(jwt::base64_uri_encode(&text[0], text.size()));
  return text;
}

/// fixture_keys returns the fixture keys of `alg`; a missing fixture is a
/// fault, not an empty key.
inline jwt_test::algorithm_keys fixture_keys(jwt::algorithm alg) {
  try {
    return jwt_test::fixture_keys(alg, JWT_TEST_KEYS_DIR);
  } catch (const std::exception& e) {
    fail("cannot read the fixture keys", e.what());
  }
}

/// one_per_family returns, for each family of the signing algorithms in
/// table order, the first algorithm of that family that `keep` accepts.
template <typename Keep>
std::vector<const jwt::algorithm_info*> one_per_family(Keep&& keep) {
  std::vector<const jwt::algorithm_info*> picked;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    bool seen = false;
    for (const auto* p : picked) {
      seen = seen || p->family == row.family;
    }
    if (!seen && keep(row)) {
      picked.push_back(&row);
    }
  }
  return picked;
}

/// algorithms_for gives the signing algorithms to check one input with. The
/// corpus replay (every normal build) takes all of them. Under libFuzzer,
/// where speed finds bugs, an input gets one algorithm of each family,
/// picked by a hash of its bytes, so that mutations spread over every one.
inline std::vector<const jwt::algorithm_info*> algorithms_for(const std::string& input) {
  std::vector<const jwt::algorithm_info*> picked;
#ifdef JWT_FUZZ_LIBFUZZER
  const std::size_t hash = std::hash<std::string>()(input);
  std::vector<const jwt::algorithm_info*> firsts =
      one_per_family([](const jwt::algorithm_info&) { return true; });
  for (const auto* first : firsts) {
    std::vector<const jwt::algorithm_info*> family;
    for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
      if (row.family == first->family) {
        family.push_back(&row);
      }
    }
    picked.push_back(family[hash % family.size()]);
  }
#else
  (void)input;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    picked.push_back(&row);
  }
#endif
  return picked;
}

} // namespace fuzz

#endif // JWT_FUZZ_COMMON_HPP

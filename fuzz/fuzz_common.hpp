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
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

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
      fail((std::string(what) + " passed where decode(ec) failed").c_str(), describe(ec));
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

/// read_key reads a key fixture; a missing fixture is a fault, not an empty key.
inline std::string read_key(const char* name) {
  const std::string path = std::string(JWT_TEST_KEYS_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  check(!text.empty(), "cannot read key fixture", path);
  return text;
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

} // namespace fuzz

#endif // JWT_FUZZ_COMMON_HPP

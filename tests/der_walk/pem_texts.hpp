// pem_texts.hpp - the text helpers the key corpus of test_der_walk is made
// with: PEM bodies taken apart and put together, labels swapped.
#ifndef JWT_TEST_DER_WALK_PEM_TEXTS_HPP
#define JWT_TEST_DER_WALK_PEM_TEXTS_HPP

#include <cstddef>
#include <string>

#include <jwt/base64.hpp>

namespace der_walk {

// Every occurrence of `from` in `text` replaced by `to`.
inline std::string relabel(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// The Base64 body of a PEM block, without its line ends.
inline std::string body_of(const std::string& pem) {
  std::string b64;
  const std::size_t start = pem.find('\n') + 1;
  for (std::size_t i = start; i < pem.find("-----END"); ++i) {
    if (pem[i] != '\n' && pem[i] != '\r') {
      b64.push_back(pem[i]);
    }
  }
  return b64;
}

// A block labelled `label` holding `bytes`, in lines of `width` characters
// ended by `eol`.
inline std::string private_pem_of(const std::string& label, const std::string& bytes,
                                  std::size_t width, const std::string& eol) {
  const std::string b64 = jwt::base64_encode(bytes.data(), bytes.size());
  std::string pem = "-----BEGIN " + label + "-----" + eol;
  for (std::size_t i = 0; i < b64.size(); i += width) {
    pem += b64.substr(i, width) + eol;
  }
  return pem + "-----END " + label + "-----" + eol;
}

// A "PUBLIC KEY" block of the Base64 text `b64` as it is, in lines of `width`
// characters ended by `eol`.
inline std::string pem_of(const std::string& b64, std::size_t width, const std::string& eol) {
  std::string pem = "-----BEGIN PUBLIC KEY-----" + eol;
  for (std::size_t i = 0; i < b64.size(); i += width) {
    pem += b64.substr(i, width) + eol;
  }
  return pem + "-----END PUBLIC KEY-----" + eol;
}

// A "PUBLIC KEY" block holding the DER `bytes`, in lines of 64.
inline std::string pem_of_der(const std::string& bytes) {
  return pem_of(jwt::base64_encode(bytes.data(), bytes.size()), 64, "\n");
}

// The DER a PEM block holds.
inline std::string der_of_pem(const std::string& pem) {
  const std::string b = body_of(pem);
  return jwt::base64_decode(b.data(), b.size());
}

} // namespace der_walk

#endif // JWT_TEST_DER_WALK_PEM_TEXTS_HPP

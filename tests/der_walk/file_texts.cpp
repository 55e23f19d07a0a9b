// The key files alone and in pairs, labels swapped between the forms, and a
// damaged block before a good one.
#include "der_walk/corpus.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "der_walk/pem_texts.hpp"
#include "support/test_keys.hpp"

namespace der_walk {

void add_file_texts(std::vector<std::string>& texts) {
  using jwt_test::read_key;
  const char* files[] = {
      "rsa2048_private.pem",
      "rsa2048_private_traditional.pem",
      "rsa2048_private_encrypted.pem",
      "rsa2048_public.pem",
      "rsa2048_public_pkcs1.pem",
      "rsa2048_cert.pem",
      "ec256_private.pem",
      "ec256_private_traditional.pem",
      "ec256_public.pem",
      "ec521_private.pem",
      "ec384_public.pem",
  };
  const std::size_t first = texts.size();
  for (const char* f : files) {
    texts.push_back(read_key(f));
  }
  const std::size_t end = texts.size();
  // Pairs in both orders: keys of two types, a damaged block before a good one.
  for (std::size_t i = first; i < end; ++i) {
    for (std::size_t j = first; j < end; ++j) {
      if (i != j) {
        texts.push_back(texts[i] + texts[j]);
      }
    }
  }
  // Labels swapped between the forms, and a damaged block.
  texts.push_back(relabel(read_key("rsa2048_public.pem"), "PUBLIC KEY", "RSA PUBLIC KEY"));
  texts.push_back(relabel(read_key("rsa2048_public_pkcs1.pem"), "RSA PUBLIC KEY", "PUBLIC KEY"));
  texts.push_back(relabel(read_key("rsa2048_private.pem"), "PRIVATE KEY", "RSA PRIVATE KEY"));
  texts.push_back(relabel(read_key("rsa2048_private.pem"), "PRIVATE KEY", "EC PRIVATE KEY"));
  texts.push_back(relabel(read_key("ec256_private.pem"), "PRIVATE KEY", "RSA PRIVATE KEY"));
  texts.push_back(
      relabel(read_key("rsa2048_private_traditional.pem"), "RSA PRIVATE KEY", "PRIVATE KEY"));
  texts.push_back(relabel(read_key("rsa2048_public.pem"), "PUBLIC KEY", "SOMETHING ELSE"));
  std::string damaged = read_key("rsa2048_public.pem");
  damaged[60] = damaged[60] == 'A' ? 'B' : 'A';
  texts.push_back(damaged + read_key("rsa2048_public.pem"));
  texts.push_back(damaged + read_key("ec256_public.pem"));
}

} // namespace der_walk

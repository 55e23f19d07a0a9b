// A consumer of jwt::zip: the two compression parameters, and a DEFLATE
// round trip through the functions they carry, with the inflation limit
// kept. Exit status 0 when everything behaved.
#include <jwt/jwe_zip.hpp>

#include <cstdio>
#include <string>

int main() {
  const std::string text(4096, 'z');
  std::string packed;
  std::string back;
  const bool packs = jwt::params::zip().deflate(text, packed) && packed.size() < text.size() / 10;
  const jwt::params::detail::allow_zip_param allow = jwt::params::allow_zip(text.size());
  const bool opens = allow.inflate(packed, allow.max_bytes, back) && back == text;
  const bool limited = !allow.inflate(packed, text.size() - 1, back) && back.empty();
  if (!packs || !opens || !limited) {
    std::fprintf(stderr, "zip consumer: %d %d %d\n", packs, opens, limited);
    return 1;
  }
  return 0;
}

// Second of two translation units that include the whole library.
#include <jwt/jwt.hpp>

std::error_code error_code_from_b() {
  return jwt::DecodeErrc::JsonParseFailed;
}

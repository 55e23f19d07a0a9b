// Compiled by the add_subdirectory and FetchContent consumers, which set no
// warning flags of their own: each line below draws a warning under the
// project's -Wall -Wextra -Wpedantic -Wconversion, so with its -Werror leaked
// into the consumer this file does not compile.
#include <jwt/jwt.hpp>

int jwt_leak_probe(long wide, int unused_parameter) {
  int narrowed = wide; // -Wconversion
  unsigned u = 1;
  bool mixed = narrowed < u;   // -Wsign-compare (-Wall, -Wextra)
  int unused_variable;         // -Wunused-variable (-Wall)
  return mixed ? narrowed : 0; // unused_parameter: -Wunused-parameter (-Wextra)
}

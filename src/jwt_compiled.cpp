// The library's definitions, compiled once: the source of jwt::jwt_compiled.
#include <jwt/src.hpp>

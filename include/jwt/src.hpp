// jwt/src.hpp - the definitions of the library for separate compilation.
//
// With JWT_SEPARATE_COMPILATION defined in every translation unit of a
// program, exactly one source file of it includes this header, before any
// other header of the library, and so holds the definitions that the headers
// then only declare (see jwt/config.hpp):
//
//   // jwt_src.cpp
//   #include <jwt/src.hpp>
//
// The CMake target jwt::jwt_compiled is such a file built as a static library.
#ifndef JWT_SRC_HPP
#define JWT_SRC_HPP

#if !defined(JWT_SEPARATE_COMPILATION)
#error "jwt/src.hpp needs JWT_SEPARATE_COMPILATION, defined in every translation unit"
#endif
#if defined(JWT_CONFIG_HPP)
#error "include jwt/src.hpp before any other header of the library"
#endif

// Every implementation file reached from jwt/jwt.hpp compiles its part of
// non-template definitions in this translation unit.
#define JWT_SOURCE

#include <jwt/jwt.hpp>

#endif // JWT_SRC_HPP

// jwt/jwt.hpp - the one header users include.
//
// It brings the whole library: the text view, the Base64 codec, the error
// codes and exceptions, the algorithms and signers, and (as they are added)
// the token model, the named parameters and decoding.
#ifndef JWT_JWT_HPP
#define JWT_JWT_HPP

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/key.hpp>
#include <jwt/string_view.hpp>

#endif // JWT_JWT_HPP

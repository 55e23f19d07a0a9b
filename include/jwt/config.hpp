// jwt/config.hpp - header-only or separately compiled: how functions are defined.
//
// By default the library is header-only: every function is defined in the
// headers, inline, and a program needs nothing but the include directory.
//
// With JWT_SEPARATE_COMPILATION defined (the same way in every translation
// unit of the program), the headers only declare the library's non-template
// functions, and one source file of the program holds their definitions:
//
//   // jwt_src.cpp, compiled once, JWT_SEPARATE_COMPILATION defined as everywhere
//   #include <jwt/src.hpp>
//
// The CMake target jwt::jwt_compiled is that source file built as a static
// library; it defines JWT_SEPARATE_COMPILATION for everything that links it.
// A translation unit that includes <jwt/jwt.hpp> then compiles in much less
// time, because the bodies of the non-template functions (and the
// nlohmann::json and OpenSSL code they instantiate) are compiled once.
//
// What stays in the headers in both modes: templates (the named parameters,
// jwt::decode, the claim and member accessors), constexpr functions,
// `inline constexpr` variables, and in-class bodies that only read or forward
// (accessors, one-line overloads). The signer class templates (HMACSign,
// PEMSign) stay templates too: their members forward to non-template
// functions, so an instantiation costs a unit next to nothing.
//
// How an implementation file is laid out (include/jwt/impl/*.ipp):
//
//   #ifndef JWT_IMPL_X_IPP            templates, constexpr, declarations:
//   #define JWT_IMPL_X_IPP            always included by the header
//   ...
//   #endif
//   #if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
//   #ifndef JWT_IMPL_X_IPP_DEFINITIONS  the non-template definitions, each
//   #define JWT_IMPL_X_IPP_DEFINITIONS  marked JWT_DECL: seen by every
//   ...                                 translation unit in header-only mode,
//   #endif                              by the one that includes src.hpp in
//   #endif                              separate mode
//
// A function defined in the second part and called from a template (or from
// an inline body) of the first part or of a header is declared before it.
#ifndef JWT_CONFIG_HPP
#define JWT_CONFIG_HPP

/// JWT_DECL marks the declaration and the definition of a non-template
/// function of the library: `inline` in header-only mode, nothing in
/// separate mode (one definition, in the translation unit of src.hpp).
#if defined(JWT_SEPARATE_COMPILATION)
#define JWT_DECL
#else
#define JWT_DECL inline
#endif

#endif // JWT_CONFIG_HPP

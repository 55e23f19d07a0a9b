// Third translation unit of separate_src_test: the program's own source file
// that holds the library's definitions for the two that include the library.
#include <jwt/src.hpp>

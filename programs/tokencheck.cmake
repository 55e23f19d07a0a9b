# tokencheck: the decoding and verification scenarios of jwt::decode under
# Google Test; built and registered with ctest only with JWT_BUILD_TESTS.
if(JWT_BUILD_TESTS)
  jwt_add_gtest(tokencheck ${CMAKE_CURRENT_LIST_DIR}/tokencheck.cpp)
endif()

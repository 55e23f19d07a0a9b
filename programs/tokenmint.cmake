# tokenmint: the encoding scenarios of jwt_object under Google Test; built and
# registered with ctest only with JWT_BUILD_TESTS.
if(JWT_BUILD_TESTS)
  jwt_add_gtest(tokenmint ${CMAKE_CURRENT_LIST_DIR}/tokenmint.cpp)
endif()

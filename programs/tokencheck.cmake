# tokencheck: the decoding and verification scenarios of jwt::decode under
# Google Test; built and registered with ctest only with JWT_BUILD_TESTS.
if(JWT_BUILD_TESTS)
  # programs/ is added before the top level enables testing; enable it here
  # so that add_test below is registered.
  enable_testing()
  find_package(GTest REQUIRED)
  add_executable(tokencheck ${CMAKE_CURRENT_LIST_DIR}/tokencheck.cpp)
  target_link_libraries(tokencheck PRIVATE jwt::jwt jwt_project_options GTest::gtest
                                           GTest::gtest_main)
  target_compile_definitions(tokencheck PRIVATE JWT_TEST_KEYS_DIR="${JWT_TEST_KEYS_DIR}")
  add_test(NAME tokencheck COMMAND tokencheck)
endif()

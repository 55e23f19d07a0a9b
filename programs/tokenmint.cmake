# tokenmint: the encoding scenarios of jwt_object under Google Test; built and
# registered with ctest only with JWT_BUILD_TESTS.
if(JWT_BUILD_TESTS)
  # programs/ is added before the top level enables testing; enable it here
  # so that add_test below is registered.
  enable_testing()
  find_package(GTest REQUIRED)
  add_executable(tokenmint ${CMAKE_CURRENT_LIST_DIR}/tokenmint.cpp)
  target_link_libraries(tokenmint PRIVATE jwt::jwt jwt_project_options GTest::gtest_main)
  target_compile_definitions(tokenmint PRIVATE JWT_TEST_KEYS_DIR="${JWT_TEST_KEYS_DIR}")
  add_test(NAME tokenmint COMMAND tokenmint)
endif()

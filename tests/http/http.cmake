# jwt::http against a local HTTPS server: tests/http/https_server.py makes a
# throwaway certificate authority, serves JWK Sets and issuer metadata on
# 127.0.0.1 and runs test_http with the server's address in its environment.
# Nothing reaches beyond the machine.
if(TARGET jwt::http)
  add_executable(test_http ${CMAKE_CURRENT_LIST_DIR}/../test_http.cpp)
  # example_gateway: the README's gateway (examples/CMakeLists.txt).
  target_link_libraries(test_http PRIVATE ${JWT_TEST_LIBRARY} jwt::http jwt_project_options
                                          GTest::gtest GTest::gtest_main example_gateway)
  target_compile_definitions(test_http PRIVATE JWT_TEST_KEYS_DIR="${JWT_TEST_KEYS_DIR}")
  target_include_directories(test_http PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME test_http
           COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/https_server.py --keys
                   ${JWT_TEST_KEYS_DIR} -- $<TARGET_FILE:test_http>)
endif()

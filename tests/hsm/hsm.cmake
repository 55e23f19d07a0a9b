# Keys inside a SoftHSM2 token through the PKCS#11 engine (tests/hsm): the
# test program may call the engine functions that OpenSSL 3.0 deprecates, so
# it is built without the project's ban on them; the library it includes
# still calls none. hsm_test.sh makes the token and exits 77 (skipped) when
# the packages are missing.
add_executable(test_hsm ${CMAKE_CURRENT_LIST_DIR}/test_hsm.cpp)
target_link_libraries(test_hsm PRIVATE ${JWT_TEST_LIBRARY} GTest::gtest GTest::gtest_main)
target_compile_options(test_hsm PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Werror
                                        -Wno-deprecated-declarations)
add_test(NAME hsm_softhsm COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/hsm_test.sh
                                  $<TARGET_FILE:test_hsm> ${JWT_INTEROP_PYTHON})
set_tests_properties(hsm_softhsm PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

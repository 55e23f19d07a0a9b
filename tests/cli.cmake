# The jwt command-line tool: unit tests of its pure parts, and tests that run
# the built tool as a subprocess (tests/cli/cli_test.py, Debian's python3
# with python3-jwt as the peer that mints and checks tokens).
# jwt_tool_support (programs/CMakeLists.txt) holds the parts under test.
jwt_add_gtest(test_cli_support ${CMAKE_CURRENT_LIST_DIR}/test_cli_support.cpp)
target_link_libraries(test_cli_support PRIVATE jwt_tool_support)

set(JWT_CLI_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with the jwt module (PyJWT) for the tool's tests")
foreach(group IN ITEMS encode decode verify errors peer session keys)
  add_test(NAME cli_${group}
           COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_test.py
                   --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR}
                   --session ${PROJECT_SOURCE_DIR}/scripts/cli_session.sh ${group})
endforeach()

# verify --jwks https://... against a local HTTPS server on 127.0.0.1 with a
# throwaway certificate authority (the openssl command): libcurl's fetcher.
add_test(NAME cli_https_jwks
         COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/https_jwks_test.py
                 --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR}
                 --service $<TARGET_FILE:example_jwks_service>)

# encode --key-uri: signing keys from OpenSSL store URIs, verified by PyJWT too.
add_test(NAME cli_key_uri
         COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/key_uri_test.py
                 --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR})

# jwt dpop proof and jwt dpop verify: proofs made and checked by the tool.
add_test(NAME cli_dpop
         COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/dpop_cli_test.py
                 --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR})

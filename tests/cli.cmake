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

# The messages for a mistaken command line and a refused token (runs through
# cli_test.py's ToolTest).
add_test(NAME cli_messages
         COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/messages_test.py
                 --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR})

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

# jwt jws sign and jws verify: every form, the errors and PyJWT's api_jws as
# the peer (tests/cli/jws_cli_test.py); the progress line on a pseudo-terminal,
# README.md's jws examples run as written and --jwks over a local HTTPS server
# (tests/cli/jws_io_test.py).
foreach(group IN ITEMS jws_sign jws_verify jws_errors jws_peer)
  add_test(NAME cli_${group}
           COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/jws_cli_test.py
                   --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR} ${group})
endforeach()
foreach(group IN ITEMS jws_progress jws_readme jws_https)
  add_test(NAME cli_${group}
           COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/jws_io_test.py
                   --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR}
                   --readme ${PROJECT_SOURCE_DIR}/README.md ${group})
endforeach()

# The progress line of long streams, with the clock and threshold of the test.
jwt_add_gtest(test_progress ${CMAKE_CURRENT_LIST_DIR}/cli/test_progress.cpp
              ${PROJECT_SOURCE_DIR}/programs/jwt_tool/input.cpp)
target_link_libraries(test_progress PRIVATE jwt_tool_support)

# verify --profile: access, ID, logout and security event tokens minted by PyJWT.
add_test(NAME cli_profile
         COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/profile_cli_test.py
                 --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR})

# jwt dpop proof and jwt dpop verify: proofs made and checked by the tool.
add_test(NAME cli_dpop
         COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/dpop_cli_test.py
                 --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR})

# jwt encrypt and jwt decrypt: every key management and content encryption,
# the allow lists and bounds (tests/cli/jwe_cli_test.py); the messages,
# python3-jwcrypto as the peer and README.md's examples run as written
# (tests/cli/jwe_io_test.py).
foreach(group IN ITEMS jwe_encrypt jwe_decrypt)
  add_test(NAME cli_${group}
           COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/jwe_cli_test.py
                   --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR} ${group})
endforeach()
foreach(group IN ITEMS jwe_errors jwe_peer jwe_readme)
  add_test(NAME cli_${group}
           COMMAND ${JWT_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cli/jwe_io_test.py
                   --tool $<TARGET_FILE:jwt_tool> --keys ${JWT_TEST_KEYS_DIR}
                   --readme ${PROJECT_SOURCE_DIR}/README.md ${group})
endforeach()

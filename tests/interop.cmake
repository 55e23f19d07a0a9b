# Interoperability with PyJWT: tests/interop/pyjwt_interop.py makes tokens
# with interop_driver that PyJWT must verify, and PyJWT tokens that
# interop_driver must decode, from the fixture keys at test time. The peer is
# Debian's python3-jwt with python3-cryptography under /usr/bin/python3
# (scripts/setup.sh installs them); if it is missing the test fails.
set(JWT_INTEROP_PYTHON /usr/bin/python3 CACHE FILEPATH
    "Python that has PyJWT and cryptography, for the interoperability test")

add_executable(interop_driver ${CMAKE_CURRENT_LIST_DIR}/interop/driver.cpp)
target_link_libraries(interop_driver PRIVATE jwt::jwt jwt_project_options)

add_test(NAME interop_pyjwt
         COMMAND ${JWT_INTEROP_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interop/pyjwt_interop.py
                 $<TARGET_FILE:interop_driver> ${JWT_TEST_KEYS_DIR})

# JWKs and JWK Sets with PyJWT's PyJWK / PyJWKSet, both ways:
# tests/interop/pyjwk_interop.py over jwk_driver.
add_executable(jwk_driver ${CMAKE_CURRENT_LIST_DIR}/interop/jwk_driver.cpp)
target_link_libraries(jwk_driver PRIVATE jwt::jwt jwt_project_options)
add_test(NAME interop_pyjwk
         COMMAND ${JWT_INTEROP_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interop/pyjwk_interop.py
                 $<TARGET_FILE:jwk_driver> ${JWT_TEST_KEYS_DIR})

# JWS with npm jose, both ways: tests/interop/jose_jws_interop.mjs over
# jose_jws_driver (compact "b64": false, flattened, general, detached). The
# test is registered where node is found and jose is installed under
# tests/interop/node_modules (scripts/setup.sh: npm ci --prefix tests/interop).
add_executable(jose_jws_driver ${CMAKE_CURRENT_LIST_DIR}/interop/jose_jws_driver.cpp)
target_link_libraries(jose_jws_driver PRIVATE jwt::jwt jwt_project_options)
find_program(JWT_INTEROP_NODE NAMES node nodejs)
if(JWT_INTEROP_NODE AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/interop/node_modules/jose/package.json")
  add_test(NAME interop_jose_jws
           COMMAND ${JWT_INTEROP_NODE} ${CMAKE_CURRENT_LIST_DIR}/interop/jose_jws_interop.mjs
                   $<TARGET_FILE:jose_jws_driver> ${JWT_TEST_KEYS_DIR})
  set_tests_properties(interop_jose_jws PROPERTIES SKIP_RETURN_CODE 77)
else()
  message(STATUS "jwt: interop_jose_jws not registered (no node, or jose not installed)")
endif()

# DPoP proofs with npm jose, both ways: tests/interop/jose_dpop_interop.mjs
# over jose_dpop_driver, registered as interop_jose_jws is.
add_executable(jose_dpop_driver ${CMAKE_CURRENT_LIST_DIR}/interop/jose_dpop_driver.cpp)
target_link_libraries(jose_dpop_driver PRIVATE jwt::jwt jwt_project_options)
if(JWT_INTEROP_NODE AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/interop/node_modules/jose/package.json")
  add_test(NAME interop_jose_dpop
           COMMAND ${JWT_INTEROP_NODE} ${CMAKE_CURRENT_LIST_DIR}/interop/jose_dpop_interop.mjs
                   $<TARGET_FILE:jose_dpop_driver> ${JWT_TEST_KEYS_DIR})
  set_tests_properties(interop_jose_dpop PROPERTIES SKIP_RETURN_CODE 77)
else()
  message(STATUS "jwt: interop_jose_dpop not registered (no node, or jose not installed)")
endif()

# Encrypted tokens, both ways, over jwe_driver: with npm jose
# (tests/interop/jose_jwe_interop.mjs), registered as interop_jose_jws is,
# and with Debian's python3-jwcrypto (tests/interop/pyjwe_interop.py),
# registered where JWT_INTEROP_PYTHON imports it.
add_executable(jwe_driver ${CMAKE_CURRENT_LIST_DIR}/interop/jwe_driver.cpp)
target_link_libraries(jwe_driver PRIVATE jwt::jwt jwt_project_options)
if(JWT_INTEROP_NODE AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/interop/node_modules/jose/package.json")
  add_test(NAME interop_jose_jwe
           COMMAND ${JWT_INTEROP_NODE} ${CMAKE_CURRENT_LIST_DIR}/interop/jose_jwe_interop.mjs
                   $<TARGET_FILE:jwe_driver> ${JWT_TEST_KEYS_DIR})
  set_tests_properties(interop_jose_jwe PROPERTIES SKIP_RETURN_CODE 77)
else()
  message(STATUS "jwt: interop_jose_jwe not registered (no node, or jose not installed)")
endif()
execute_process(COMMAND ${JWT_INTEROP_PYTHON} -c "import jwcrypto"
                RESULT_VARIABLE jwt_jwcrypto_missing OUTPUT_QUIET ERROR_QUIET)
if(jwt_jwcrypto_missing EQUAL 0)
  add_test(NAME interop_jwcrypto_jwe
           COMMAND ${JWT_INTEROP_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interop/pyjwe_interop.py
                   $<TARGET_FILE:jwe_driver> ${JWT_TEST_KEYS_DIR})
  set_tests_properties(interop_jwcrypto_jwe PROPERTIES SKIP_RETURN_CODE 77)
else()
  message(STATUS "jwt: interop_jwcrypto_jwe not registered (no python3-jwcrypto)")
endif()

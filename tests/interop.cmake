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

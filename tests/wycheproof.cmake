# Project Wycheproof's verification vectors (ECDSA in the fixed-width form,
# RSASSA-PKCS1-v1_5 2048, RSASSA-PSS, EdDSA, HMAC), read where they lie and
# never copied into the repository. The test is registered only when the
# folder exists, so that a clone without it still builds and tests.
set(JWT_WYCHEPROOF_DIR "${PROJECT_SOURCE_DIR}/../shared/vectors/wycheproof"
    CACHE PATH "Folder holding Project Wycheproof's *_test.json vector files")
get_filename_component(jwt_wycheproof_dir "${JWT_WYCHEPROOF_DIR}" ABSOLUTE)
if(IS_DIRECTORY "${jwt_wycheproof_dir}")
  message(STATUS "jwt: Wycheproof vectors found in ${jwt_wycheproof_dir}: wycheproof_test registered")
  jwt_add_gtest(wycheproof_test ${CMAKE_CURRENT_LIST_DIR}/wycheproof_test.cpp)
  target_compile_definitions(wycheproof_test PRIVATE JWT_WYCHEPROOF_DIR="${jwt_wycheproof_dir}")
  # The DER converters' test also reads the fixed-width ECDSA vectors.
  target_compile_definitions(test_ecdsa_der PRIVATE JWT_WYCHEPROOF_DIR="${jwt_wycheproof_dir}")
else()
  message(STATUS "jwt: no Wycheproof vectors in ${jwt_wycheproof_dir}: wycheproof_test not registered")
endif()
# The asymmetric key management primitives of encrypted tokens (RSAES-OAEP,
# ECDH on the NIST curves, X25519, X448) against the same folder.
if(IS_DIRECTORY "${jwt_wycheproof_dir}")
  jwt_add_gtest(wycheproof_jwe_asym_test ${CMAKE_CURRENT_LIST_DIR}/wycheproof_jwe_asym_test.cpp)
  target_compile_definitions(wycheproof_jwe_asym_test
                             PRIVATE JWT_WYCHEPROOF_DIR="${jwt_wycheproof_dir}")
endif()
# The symmetric primitives of encrypted tokens over the AES-GCM and AES key
# wrap vectors.
if(IS_DIRECTORY "${jwt_wycheproof_dir}")
  jwt_add_gtest(wycheproof_jwe_sym_test ${CMAKE_CURRENT_LIST_DIR}/wycheproof_jwe_sym_test.cpp)
  target_compile_definitions(wycheproof_jwe_sym_test
                             PRIVATE JWT_WYCHEPROOF_DIR="${jwt_wycheproof_dir}")
endif()

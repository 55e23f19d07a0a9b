# The JOSE vectors: the RFC 7520 cookbook (JWKs of section 3, signatures of
# section 4, RFC 8037's Ed25519 example) and the RFC 7638 thumbprint, read
# where they lie and never copied into the repository. The test is
# registered only when the folder exists.
set(JWT_JOSE_VECTORS_DIR "${PROJECT_SOURCE_DIR}/../shared/vectors"
    CACHE PATH "Folder holding jose-cookbook/ and rfc/rfc7638_thumbprint.json")
get_filename_component(jwt_jose_vectors_dir "${JWT_JOSE_VECTORS_DIR}" ABSOLUTE)
if(IS_DIRECTORY "${jwt_jose_vectors_dir}/jose-cookbook")
  message(STATUS "jwt: JOSE vectors found in ${jwt_jose_vectors_dir}: jwk_vectors_test and jose_cookbook_test registered")
  jwt_add_gtest(jwk_vectors_test ${CMAKE_CURRENT_LIST_DIR}/jwk_vectors_test.cpp)
  target_compile_definitions(jwk_vectors_test PRIVATE JWT_JOSE_VECTORS_DIR="${jwt_jose_vectors_dir}")
  # The cookbook's PS384 and RFC 8037's Ed25519 signatures, keys turned into PEM.
  jwt_add_gtest(jose_cookbook_test ${CMAKE_CURRENT_LIST_DIR}/jose_cookbook_test.cpp)
  target_compile_definitions(jose_cookbook_test
                             PRIVATE JWT_JOSE_COOKBOOK_DIR="${jwt_jose_vectors_dir}/jose-cookbook")
else()
  message(STATUS "jwt: no JOSE vectors in ${jwt_jose_vectors_dir}: jwk_vectors_test not registered")
endif()

# The cookbook's encryption examples (RFC 7520 section 5 and 6, RFC 8037's
# X25519 example) through jwt::decrypt, decrypt_json, encrypt and
# encrypt_json. One example compresses, so the test needs jwt::zip (zlib).
if(IS_DIRECTORY "${jwt_jose_vectors_dir}/jose-cookbook" AND TARGET jwt::zip)
  jwt_add_gtest(jwe_cookbook_test ${CMAKE_CURRENT_LIST_DIR}/jwe_cookbook_test.cpp)
  target_link_libraries(jwe_cookbook_test PRIVATE jwt::zip)
  target_compile_definitions(jwe_cookbook_test
                             PRIVATE JWT_JOSE_COOKBOOK_DIR="${jwt_jose_vectors_dir}/jose-cookbook")
else()
  message(STATUS "jwt: jwe_cookbook_test not registered (no JOSE vectors, or no jwt::zip)")
endif()

# The fuzz targets: fuzz/<name>.cpp each defines LLVMFuzzerTestOneInput and
# has its seed corpus in fuzz/corpus/<name>/. Both fuzz/CMakeLists.txt (the
# libFuzzer builds) and tests/fuzz_corpus.cmake (the corpus replay in every
# normal build) read this list; the libFuzzer build writes what it built to
# BUILD_DIR/fuzz/fuzz-targets.tsv, which fuzz/run.sh runs.
set(JWT_FUZZ_TARGETS
    fuzz_decode_hmac
    fuzz_decode_pem
    fuzz_base64
    fuzz_header
    fuzz_payload
    fuzz_key
    fuzz_jws
    fuzz_jws_json)
set(JWT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# The encrypted-token targets inflate with jwt::zip (zlib); each build links
# it into them.
if(TARGET jwt::zip)
  list(APPEND JWT_FUZZ_TARGETS fuzz_jwe fuzz_jwe_json)
endif()
set(JWT_FUZZ_ZIP_TARGETS fuzz_jwe fuzz_jwe_json)

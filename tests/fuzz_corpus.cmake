# Every fuzz target also builds with a plain main (fuzz/standalone_main.cpp)
# that feeds it its committed seed corpus, so each normal build compiles the
# targets and runs them over the corpus as ctest tests, under whatever
# sanitizers the build uses.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/targets.cmake)

foreach(name IN LISTS JWT_FUZZ_TARGETS)
  add_executable(${name}_corpus ${JWT_FUZZ_DIR}/${name}.cpp ${JWT_FUZZ_DIR}/standalone_main.cpp)
  target_link_libraries(${name}_corpus PRIVATE jwt::jwt jwt_project_options)
  target_compile_definitions(${name}_corpus PRIVATE JWT_TEST_KEYS_DIR="${JWT_TEST_KEYS_DIR}")
  add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${JWT_FUZZ_DIR}/corpus/${name})
endforeach()
foreach(name IN LISTS JWT_FUZZ_ZIP_TARGETS)
  if(TARGET ${name}_corpus)
    target_link_libraries(${name}_corpus PRIVATE jwt::zip)
  endif()
endforeach()

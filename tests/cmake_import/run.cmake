# One step of the consumer tests (STEP), run by ctest with cmake -P:
#   install           install the library into a prefix named at install time
#   find_package      build and run a consumer of that install through find_package
#                     (jwt::jwt, jwt::jwt_compiled, jwt::http, jwt::redis and jwt::zip)
#   pkg_config        the same through pkg-config (jwt, jwt_compiled, jwt-http,
#                     jwt-redis, jwt-zip), also
#                     after the prefix is moved
#   add_subdirectory  a consumer that builds the source tree inside its own
#                     (with jwt::jwt and jwt::jwt_compiled)
#   fetchcontent      a consumer that fetches a source archive with FetchContent
#   programs          install the tree under test: the programs, never hashprint
#   optional          configure the tree as on a machine without the benchmarks'
#                     Google Benchmark and libjwt, and build some of it
# Inputs: JWT_SOURCE_DIR, WORK_DIR (this test's scratch directory), CXX, CC,
# GENERATOR, and for "programs" BUILD_DIR and TOOL (whether jwt is built).
cmake_minimum_required(VERSION 3.16)
set(prefix ${WORK_DIR}/../install/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# consumer(NAME SOURCE_DIR cmake-arguments...): configure, build and run.
function(consumer name source)
  run(${CMAKE_COMMAND} -S ${source} -B ${WORK_DIR}/${name} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release ${ARGN})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${name})
  run(${WORK_DIR}/${name}/consumer)
endfunction()

# pkg_config_cflags(VAR PC_DIR): the flags pkg-config gives for jwt from PC_DIR.
function(pkg_config_cflags var pc_dir)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags jwt)
  string(STRIP "${run_output}" flags)
  set(${var} "${flags}" PARENT_SCOPE)
endfunction()

# expect_include(FLAGS DIR): FLAGS name DIR with -I (whatever the spelling).
function(expect_include flags dir)
  get_filename_component(want ${dir} REALPATH)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-I(.*)")
      get_filename_component(got ${CMAKE_MATCH_1} REALPATH)
      if(got STREQUAL want)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "pkg-config gives no -I${want}: ${flags}")
endfunction()

find_program(PKG_CONFIG pkg-config)
if(STEP STREQUAL "pkg_config" AND NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(STEP STREQUAL "install")
  # The configure-time prefix is never used: nothing installed may name it.
  set(unused ${WORK_DIR}/configure-time-prefix-unused)
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} -S ${JWT_SOURCE_DIR} -B ${WORK_DIR}/lib -G ${GENERATOR}
      -DCMAKE_INSTALL_PREFIX=${unused} -DJWT_BUILD_TESTS=OFF -DJWT_BUILD_PROGRAMS=OFF
      -DJWT_BUILD_BENCHMARKS=OFF -DCMAKE_INSTALL_LIBDIR=lib)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/lib)
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/lib --prefix ${prefix})
  foreach(file IN ITEMS include/jwt/jwt.hpp include/jwt/src.hpp share/cmake/jwt/jwtConfig.cmake
                        share/pkgconfig/jwt.pc lib/libjwt_compiled.a lib/pkgconfig/jwt_compiled.pc
                        include/jwt/http.hpp share/cmake/jwt/jwtHttpTargets.cmake
                        share/pkgconfig/jwt-http.pc include/jwt/redis_replay_cache.hpp
                        share/cmake/jwt/jwtRedisTargets.cmake share/pkgconfig/jwt-redis.pc
                        include/jwt/jwe_zip.hpp share/cmake/jwt/jwtZipTargets.cmake
                        share/pkgconfig/jwt-zip.pc)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  file(GLOB_RECURSE installed ${prefix}/*)
  foreach(file IN LISTS installed)
    file(STRINGS ${file} hits REGEX "configure-time-prefix-unused")
    if(hits)
      message(FATAL_ERROR "${file} names the configure-time prefix: ${hits}")
    endif()
  endforeach()
  if(EXISTS ${unused})
    message(FATAL_ERROR "something was installed into the configure-time prefix")
  endif()

elseif(STEP STREQUAL "find_package")
  consumer(find_package ${JWT_SOURCE_DIR}/tests/cmake_import/find_package
           -DCMAKE_PREFIX_PATH=${prefix})
  run(${WORK_DIR}/find_package/consumer_compiled)
  run(${WORK_DIR}/find_package/consumer_http)
  run(${WORK_DIR}/find_package/consumer_redis)
  run(${WORK_DIR}/find_package/consumer_zip)

elseif(STEP STREQUAL "pkg_config")
  pkg_config_cflags(flags ${prefix}/share/pkgconfig)
  if(flags MATCHES "-std=")
    message(FATAL_ERROR "pkg-config's flags choose the language standard: ${flags}")
  endif()
  expect_include("${flags}" ${prefix}/include)
  run(${PKG_CONFIG} --cflags --libs jwt)
  separate_arguments(all UNIX_COMMAND "${run_output}")
  # A consumer on a newer standard keeps it.
  run(${CXX} -std=c++20 -DJWT_CONSUMER_EXPECT_CPLUSPLUS=202002L
      ${JWT_SOURCE_DIR}/tests/cmake_import/main.cpp ${all} -o ${WORK_DIR}/consumer)
  run(${WORK_DIR}/consumer)
  if(all MATCHES "curl|hiredis")
    message(FATAL_ERROR "pkg-config's jwt flags name libcurl or hiredis: ${all}")
  endif()
  if(all MATCHES "(^|;)-lz(;|$)")
    message(FATAL_ERROR "pkg-config's jwt flags name zlib: ${all}")
  endif()
  # jwt-http: jwt and libcurl.
  run(${PKG_CONFIG} --cflags --libs jwt-http)
  if(NOT run_output MATCHES "-lcurl")
    message(FATAL_ERROR "pkg-config's jwt-http flags lack libcurl: ${run_output}")
  endif()
  separate_arguments(all UNIX_COMMAND "${run_output}")
  run(${CXX} -std=c++17 ${JWT_SOURCE_DIR}/tests/cmake_import/http_main.cpp ${all}
      -o ${WORK_DIR}/consumer_http)
  run(${WORK_DIR}/consumer_http)
  # jwt-redis: jwt and hiredis.
  run(${PKG_CONFIG} --cflags --libs jwt-redis)
  if(NOT run_output MATCHES "-lhiredis")
    message(FATAL_ERROR "pkg-config's jwt-redis flags lack hiredis: ${run_output}")
  endif()
  separate_arguments(all UNIX_COMMAND "${run_output}")
  run(${CXX} -std=c++17 ${JWT_SOURCE_DIR}/tests/cmake_import/redis_main.cpp ${all}
      -o ${WORK_DIR}/consumer_redis)
  run(${WORK_DIR}/consumer_redis)
  # jwt-zip: jwt and zlib.
  run(${PKG_CONFIG} --cflags --libs jwt-zip)
  if(NOT run_output MATCHES "-lz( |$)")
    message(FATAL_ERROR "pkg-config's jwt-zip flags lack zlib: ${run_output}")
  endif()
  separate_arguments(all UNIX_COMMAND "${run_output}")
  run(${CXX} -std=c++17 ${JWT_SOURCE_DIR}/tests/cmake_import/zip_main.cpp ${all}
      -o ${WORK_DIR}/consumer_zip)
  run(${WORK_DIR}/consumer_zip)
  # jwt_compiled: the static library on top of jwt, with separate compilation.
  set(ENV{PKG_CONFIG_PATH} ${prefix}/share/pkgconfig:${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs jwt_compiled)
  if(NOT run_output MATCHES "-DJWT_SEPARATE_COMPILATION" OR NOT run_output MATCHES "-ljwt_compiled")
    message(FATAL_ERROR "pkg-config's jwt_compiled flags: ${run_output}")
  endif()
  separate_arguments(all UNIX_COMMAND "${run_output}")
  run(${CXX} -std=c++17 ${JWT_SOURCE_DIR}/tests/cmake_import/main.cpp ${all}
      -o ${WORK_DIR}/consumer_compiled)
  run(${WORK_DIR}/consumer_compiled)
  # The prefix moved elsewhere: the flags follow it.
  file(COPY ${prefix}/ DESTINATION ${WORK_DIR}/moved)
  pkg_config_cflags(flags ${WORK_DIR}/moved/share/pkgconfig)
  expect_include("${flags}" ${WORK_DIR}/moved/include)

elseif(STEP STREQUAL "add_subdirectory" OR STEP STREQUAL "fetchcontent")
  if(STEP STREQUAL "fetchcontent")
    # The library's part of the tree, as a release archive would carry it.
    file(MAKE_DIRECTORY ${WORK_DIR}/src/jwt)
    file(COPY ${JWT_SOURCE_DIR}/CMakeLists.txt ${JWT_SOURCE_DIR}/cmake ${JWT_SOURCE_DIR}/include
              ${JWT_SOURCE_DIR}/src DESTINATION ${WORK_DIR}/src/jwt)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${WORK_DIR}/jwt.tar.gz jwt
                    WORKING_DIRECTORY ${WORK_DIR}/src RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot make the source archive")
    endif()
    set(args -DJWT_ARCHIVE=${WORK_DIR}/jwt.tar.gz)
  else()
    set(args -DJWT_SOURCE_DIR=${JWT_SOURCE_DIR})
  endif()
  consumer(${STEP} ${JWT_SOURCE_DIR}/tests/cmake_import/${STEP} ${args})
  if(STEP STREQUAL "add_subdirectory")
    run(${WORK_DIR}/${STEP}/consumer_compiled)
    run(${WORK_DIR}/${STEP}/consumer_http)
    run(${WORK_DIR}/${STEP}/consumer_zip)
  endif()
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/${STEP} --prefix ${WORK_DIR}/installed)
  if(EXISTS ${WORK_DIR}/installed/include OR EXISTS ${WORK_DIR}/installed/share)
    message(FATAL_ERROR "installing the consumer installed the library too")
  endif()

elseif(STEP STREQUAL "programs")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
  if(EXISTS ${WORK_DIR}/prefix/bin/hashprint)
    message(FATAL_ERROR "hashprint was installed without JWT_INSTALL_HASHPRINT")
  endif()
  if(TOOL AND NOT EXISTS ${WORK_DIR}/prefix/bin/jwt)
    message(FATAL_ERROR "the jwt tool was not installed")
  endif()

elseif(STEP STREQUAL "optional")
  # pkg-config finds nothing (so no libjwt), find_package(benchmark) is off.
  file(MAKE_DIRECTORY ${WORK_DIR}/no-pkgconfig)
  set(ENV{PKG_CONFIG_LIBDIR} ${WORK_DIR}/no-pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
  run(${CMAKE_COMMAND} -S ${JWT_SOURCE_DIR} -B ${WORK_DIR}/tree -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  string(REGEX MATCHALL "-- jwt: benchmarks[^\n]*" lines "${run_output}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1 OR NOT lines MATCHES "Google Benchmark" OR NOT lines MATCHES "libjwt")
    message(FATAL_ERROR "want one line saying the benchmarks are skipped for want of Google "
                        "Benchmark and libjwt, got:\n${run_output}")
  endif()
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/tree --target help)
  if(run_output MATCHES "jwt_bench")
    message(FATAL_ERROR "the benchmark target exists without its dependencies")
  endif()
  # The library's programs and one test program build in that tree.
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/tree --target hashprint jwt_demo test_string_view)

else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()

# jwt::redis against a real redis-server that the test starts itself on a
# free port on 127.0.0.1, in a temporary directory, without persistence. The
# test skips itself (one line) when no redis-server is installed.
if(TARGET jwt::redis)
  add_executable(test_redis_replay_cache ${CMAKE_CURRENT_LIST_DIR}/test_redis_replay_cache.cpp)
  target_link_libraries(test_redis_replay_cache PRIVATE ${JWT_TEST_LIBRARY} jwt::redis
                                                        jwt_project_options GTest::gtest
                                                        GTest::gtest_main)
  target_include_directories(test_redis_replay_cache PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME test_redis_replay_cache COMMAND test_redis_replay_cache)
  set_tests_properties(test_redis_replay_cache PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
else()
  message(STATUS "jwt: test_redis_replay_cache not built: no jwt::redis (libhiredis-dev)")
endif()

add_executable(jwt_demo ${CMAKE_CURRENT_LIST_DIR}/demo.cpp)
target_link_libraries(jwt_demo PRIVATE jwt::jwt jwt_project_options)
target_compile_definitions(jwt_demo PRIVATE JWT_TEST_KEYS_DIR="${JWT_TEST_KEYS_DIR}")

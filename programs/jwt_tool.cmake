# jwt: the command-line tool (programs/jwt_tool/), built on the library's
# public headers and CLI11. The target is jwt_tool because the library owns
# the name jwt; the executable is still called jwt.
find_package(CLI11 CONFIG QUIET)
if(NOT CLI11_FOUND)
  find_path(JWT_CLI11_INCLUDE_DIR CLI/CLI.hpp)
  if(NOT JWT_CLI11_INCLUDE_DIR)
    message(FATAL_ERROR "jwt: CLI11 not found (Debian: apt-get install libcli11-dev)")
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                ${JWT_CLI11_INCLUDE_DIR})
endif()

add_executable(jwt_tool ${CMAKE_CURRENT_LIST_DIR}/jwt_tool/main.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/jwt_tool/cli_support.cpp)
set_target_properties(jwt_tool PROPERTIES OUTPUT_NAME jwt)
target_link_libraries(jwt_tool PRIVATE jwt::jwt CLI11::CLI11 jwt_project_options)
target_compile_definitions(jwt_tool PRIVATE JWT_TOOL_VERSION="${PROJECT_VERSION}")

if(JWT_BUILD_PROGRAMS)
  install(TARGETS jwt_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

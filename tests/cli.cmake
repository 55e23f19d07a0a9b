# The jwt command-line tool: unit tests of its pure parts.
target_sources(test_cli_support PRIVATE ${PROJECT_SOURCE_DIR}/programs/jwt_tool/cli_support.cpp)
target_include_directories(test_cli_support PRIVATE ${PROJECT_SOURCE_DIR}/programs/jwt_tool)


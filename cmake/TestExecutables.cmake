# The test executables.

# kvu_add_test_executable (<name> SOURCES <file>... [LIBRARIES <library>...])
#
# A GoogleTest program: the given sources, the tests' entry point (tests/support/TestHome.cpp:
# a temporary HOME), GoogleTest, and the libraries. tests/ is on the include path;
# KVU_SOURCE_DIR and KVU_BINARY_DIR name the source and build folders. The caller registers
# the tests.
function (kvu_add_test_executable name)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")

    if (arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
        message (FATAL_ERROR "kvu_add_test_executable (${name}): takes SOURCES and LIBRARIES, got ${ARGN}")
    endif()

    add_executable (${name} ${arg_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TestHome.cpp)
    target_include_directories (${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries (${name} PRIVATE ${arg_LIBRARIES} GTest::gtest)
    target_compile_definitions (${name} PRIVATE
        KVU_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        KVU_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()


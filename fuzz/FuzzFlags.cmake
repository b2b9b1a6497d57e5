# Coverage instrumentation for libFuzzer on every target of the build; only the fuzz targets
# link the fuzzer's own main (fuzz/CMakeLists.txt). Included before any target is defined.
if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message (FATAL_ERROR "KVU_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()

add_compile_options (-fsanitize=fuzzer-no-link)
add_link_options (-fsanitize=fuzzer-no-link)

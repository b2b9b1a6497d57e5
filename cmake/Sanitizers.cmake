# Sanitizer builds, chosen by KVU_SANITIZE:
#   address   AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer; every
#             report ends the process
#   thread    ThreadSanitizer
# Included before project(): the sanitizer builds are made with clang, and the flags reach
# every target of the tree, JUCE's module library included, so that nothing linked into a
# test goes unchecked. Each configuration wants a build folder of its own.
# KVU_SANITIZER_FLAGS holds the flags for anything that adds to them (fuzz targets).

set (KVU_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan + UBSan) or thread (TSan)")
set_property (CACHE KVU_SANITIZE PROPERTY STRINGS "" address thread)

if (KVU_SANITIZE STREQUAL "address")
    set (KVU_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif (KVU_SANITIZE STREQUAL "thread")
    set (KVU_SANITIZER_FLAGS -fsanitize=thread)
elseif (KVU_SANITIZE)
    message (FATAL_ERROR "KVU_SANITIZE is \"${KVU_SANITIZE}\": use address, thread or nothing")
else()
    set (KVU_SANITIZER_FLAGS)
    return()
endif()

if (NOT CMAKE_C_COMPILER AND NOT CMAKE_CXX_COMPILER)
    set (CMAKE_C_COMPILER clang)
    set (CMAKE_CXX_COMPILER clang++)
endif()

# Whole stacks in the reports.
list (APPEND KVU_SANITIZER_FLAGS -fno-omit-frame-pointer)

add_compile_options (${KVU_SANITIZER_FLAGS})
add_link_options (${KVU_SANITIZER_FLAGS})

# JUCE opens the X11 libraries with dlopen and closes them at shutdown, which leaves the
# leak reports of their own allocations with stacks in an unknown module. Linked in, they
# stay loaded to the end and the suppressions can name them. Only what holds the window
# code links them (KVU_SANITIZER_WINDOW_LINK_OPTIONS): the terminal program must not load
# an X library, in this build as in any other.
if (UNIX AND NOT APPLE)
    set (KVU_SANITIZER_WINDOW_LINK_OPTIONS
         LINKER:--push-state,--no-as-needed
         -lX11 -lXext -lXcursor -lXinerama -lXrender -lXrandr
         LINKER:--pop-state)
endif()

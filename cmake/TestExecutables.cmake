# Test executables, built with assertions on.
#
# The program, the terminal program, the package tool and the benches keep release flags,
# where jassert and JUCE's leak detector compile to nothing. The test executables are built
# with both on (JUCE_FORCE_DEBUG, JUCE_CHECK_MEMORY_LEAKS), and with JUCE_LOG_ASSERTIONS so
# that the tests' logger (tests/support/TestHome.cpp) hears of every failed jassert and fails
# the test that fired it.
#
# JUCE_DEBUG changes class layouts (the leak detector adds members), so everything linked into
# one executable must share the setting. Each project library a test links that is built on
# JUCE (kvu_juce, kvu_core, kvu_emulator, ...) gets a twin, <name>_checked, made from the same
# sources and properties once the whole tree is read, and the tests link the twins: JUCE's
# modules are compiled twice in a normal build.
#
# The same holds in the sanitizer builds, where the scripted tests run the programs as they
# ship (a program built with JUCE_DEBUG writes JUCE's banner to stderr, for one), and for the
# fuzz targets, for which a failed jassert is a finding.

set (KVU_CHECKED_DEFINITIONS JUCE_FORCE_DEBUG=1 JUCE_CHECK_MEMORY_LEAKS=1 JUCE_LOG_ASSERTIONS=1)

# kvu_add_test_executable (<name> SOURCES <file>... [LIBRARIES <library>...])
#
# A GoogleTest program: the given sources, the tests' entry point (tests/support/TestHome.cpp:
# a temporary HOME, failed jasserts fail the test), GoogleTest, and the libraries, which are
# replaced by their checked twins. tests/ is on the include path; support/BuildPaths.h finds
# the source and build folders. The caller registers the tests.
function (kvu_add_test_executable name)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")

    if (arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
        message (FATAL_ERROR "kvu_add_test_executable (${name}): takes SOURCES and LIBRARIES, got ${ARGN}")
    endif()

    add_executable (${name} ${arg_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TestHome.cpp)
    kvu_unity_build (${name})
    target_include_directories (${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries (${name} PRIVATE ${arg_LIBRARIES} GTest::gtest)

    kvu_link_checked_twins_later (${name})
endfunction()

# Links the target to the checked twins of its libraries once the caller's folder is read:
# there the libraries it links are all known, and so are the imported targets they link
# (which are local to a folder).
function (kvu_link_checked_twins_later target)
    # (A deferred call reads variables when it runs: the name goes in as a literal.)
    cmake_language (EVAL CODE "cmake_language (DEFER CALL kvu_link_checked_twins [[${target}]])")
endfunction()

# The target names in an item of a link list or a generator expression: "kvu_core",
# "$<LINK_ONLY:kvu_core>", "$<TARGET_PROPERTY:kvu_juce,COMPILE_DEFINITIONS>".
function (kvu_names_in item out)
    string (REGEX MATCHALL "[A-Za-z0-9_.+-]+" words "${item}")
    set (${out} ${words} PARENT_SCOPE)
endfunction()

# True (in out) when target is a static or interface library of this project built on JUCE.
function (kvu_needs_twin target out)
    set (${out} FALSE PARENT_SCOPE)

    if (NOT TARGET ${target})
        return()
    endif()

    get_target_property (imported ${target} IMPORTED)
    get_target_property (aliased ${target} ALIASED_TARGET)
    get_target_property (type ${target} TYPE)

    if (imported OR aliased OR NOT type MATCHES "^(STATIC|INTERFACE)_LIBRARY$")
        return()
    endif()

    if (target STREQUAL "kvu_juce")
        set (${out} TRUE PARENT_SCOPE)
        return()
    endif()

    get_target_property (links ${target} INTERFACE_LINK_LIBRARIES)

    if (type STREQUAL "STATIC_LIBRARY")
        get_target_property (more ${target} LINK_LIBRARIES)
        list (APPEND links ${more})
    endif()

    foreach (item IN LISTS links)
        kvu_names_in ("${item}" names)

        foreach (name IN LISTS names)
            if (NOT name STREQUAL target)
                kvu_needs_twin (${name} twin)

                if (twin)
                    set (${out} TRUE PARENT_SCOPE)
                    return()
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()

# A property value with every library that has a twin replaced by its twin; the twins are made.
function (kvu_with_twins value out)
    set (result)

    foreach (item IN LISTS value)
        kvu_names_in ("${item}" names)

        foreach (name IN LISTS names)
            kvu_needs_twin (${name} twin)

            if (twin)
                kvu_make_twin (${name})
                string (REGEX REPLACE "(^|[<:,>])${name}([>,]|$)" "\\1${name}_checked\\2" item "${item}")
            endif()
        endforeach()

        list (APPEND result "${item}")
    endforeach()

    set (${out} "${result}" PARENT_SCOPE)
endfunction()

set (KVU_INTERFACE_PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
    INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES
    INTERFACE_LINK_LIBRARIES INTERFACE_LINK_OPTIONS)

set (KVU_BUILD_PROPERTIES
    INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES LINK_LIBRARIES
    POSITION_INDEPENDENT_CODE VISIBILITY_INLINES_HIDDEN
    C_VISIBILITY_PRESET CXX_VISIBILITY_PRESET CXX_STANDARD)

# Gives <library>_checked these properties of the library, naming twins where it names libraries.
function (kvu_copy_to_twin library)
    foreach (property IN LISTS ARGN)
        get_target_property (value ${library} ${property})

        if (NOT value STREQUAL "value-NOTFOUND")
            kvu_with_twins ("${value}" value)
            set_property (TARGET ${library}_checked PROPERTY ${property} "${value}")
        endif()
    endforeach()
endfunction()

# Makes <library>_checked, and the twins of what it links, unless it exists.
function (kvu_make_twin library)
    if (TARGET ${library}_checked)
        return()
    endif()

    get_target_property (type ${library} TYPE)

    if (type STREQUAL "INTERFACE_LIBRARY")
        add_library (${library}_checked INTERFACE)
        kvu_copy_to_twin (${library} ${KVU_INTERFACE_PROPERTIES})
        return()
    endif()

    get_target_property (folder ${library} SOURCE_DIR)
    get_target_property (sources ${library} SOURCES)
    set (absoluteSources)

    foreach (source IN LISTS sources)
        if (IS_ABSOLUTE "${source}" OR source MATCHES "^\\$<")
            list (APPEND absoluteSources "${source}")
        elseif (source)
            list (APPEND absoluteSources "${folder}/${source}")
        endif()
    endforeach()

    add_library (${library}_checked STATIC ${absoluteSources})
    set_target_properties (${library}_checked PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/checked)

    # A new target takes the options of the folder it is made in (the tests' folder, where
    # warnings may be errors); the twin must have exactly the library's own, also none.
    set_target_properties (${library}_checked PROPERTIES COMPILE_OPTIONS "" COMPILE_DEFINITIONS "" INCLUDE_DIRECTORIES "")

    get_target_property (dependencies ${library} MANUALLY_ADDED_DEPENDENCIES)

    if (dependencies)
        add_dependencies (${library}_checked ${dependencies})
    endif()

    kvu_copy_to_twin (${library} ${KVU_BUILD_PROPERTIES} ${KVU_INTERFACE_PROPERTIES})

    if (library STREQUAL "kvu_juce")
        target_compile_definitions (kvu_juce_checked PUBLIC ${KVU_CHECKED_DEFINITIONS})
    endif()
endfunction()

# Links the test executable to the checked twins of its libraries.
function (kvu_link_checked_twins test)
    get_target_property (links ${test} LINK_LIBRARIES)
    kvu_with_twins ("${links}" links)
    set_property (TARGET ${test} PROPERTY LINK_LIBRARIES "${links}")
endfunction()

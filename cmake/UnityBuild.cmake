# kvu_unity_build (<target>)
#
# Compiles the target's C++ sources in batches: one generated source per batch includes up to
# KVU_UNITY_BATCH_SIZE of them. Most of a project source's compile time is spent reading
# JUCE's headers, which a batch reads once (a third of the time, measured on the midi folder).
#
# The generated sources name their members by paths relative to themselves, not by absolute
# ones as CMake's own unity build does: the same checkout layout then gives the same text
# in every clone, and the compiler cache serves a fresh clone of the repository too.
#
# A source compiles alone when it has SKIP_UNITY_BUILD_INCLUSION set, or per-source
# COMPILE_DEFINITIONS, COMPILE_OPTIONS or INCLUDE_DIRECTORIES (set in the target's folder
# before the call). Sources of one batch share a translation unit: names at namespace
# scope, also in anonymous namespaces, must differ between them.
option (KVU_UNITY_BUILD "Compile the project's own sources in batches" ON)
set (KVU_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one batch of a unity build")

function (kvu_unity_build target)
    if (NOT KVU_UNITY_BUILD)
        return()
    endif()

    get_target_property (sources ${target} SOURCES)
    get_target_property (sourceDir ${target} SOURCE_DIR)
    set (unityDir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
    set (kept)
    set (batch)
    set (batches)

    foreach (source IN LISTS sources)
        set (path ${source})

        if (NOT IS_ABSOLUTE "${path}" AND NOT path MATCHES "^\\$<")
            set (path ${sourceDir}/${source})
        endif()

        set (alone FALSE)

        foreach (property SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
            get_source_file_property (value ${source} ${property})

            if (value)
                set (alone TRUE)
            endif()
        endforeach()

        if (alone OR NOT path MATCHES "\\.cpp$")
            list (APPEND kept ${source})
        else()
            list (APPEND batch ${path})
            list (LENGTH batch size)

            if (size EQUAL KVU_UNITY_BATCH_SIZE)
                list (JOIN batch "|" joined)
                list (APPEND batches "${joined}")
                set (batch)
            endif()
        endif()
    endforeach()

    if (batch)
        list (JOIN batch "|" joined)
        list (APPEND batches "${joined}")
    endif()

    set (index 0)
    set (unitySources)

    foreach (joined IN LISTS batches)
        string (REPLACE "|" ";" members "${joined}")
        set (content "// Made by the build (cmake/UnityBuild.cmake): these sources compile as one.\n")

        foreach (member IN LISTS members)
            file (RELATIVE_PATH relative ${unityDir} ${member})
            string (APPEND content "#include \"${relative}\"\n")
        endforeach()

        # Written only when it changes, so that a new configure compiles nothing again.
        file (CONFIGURE OUTPUT ${unityDir}/unity_${index}.cpp CONTENT "${content}" @ONLY)
        list (APPEND unitySources ${unityDir}/unity_${index}.cpp)
        math (EXPR index "${index} + 1")
    endforeach()

    set_property (TARGET ${target} PROPERTY SOURCES ${unitySources} ${kept})

    # gcc takes a class defined in an included source for one defined in a header, and warns
    # when its members use a type of the source's anonymous namespace.
    target_compile_options (${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# kvu_public_headers (<target> <folder> [PRIVATE <header>...])
#
# Makes the headers of <folder> (a path below the repository's root), and only those, the
# public headers of <target>, named by the folder's own name ("engine/FirmwareUpdater.h").
# The include directory cannot be the repository's root: that would show every folder
# (tests/ included) to every target. Instead each library gets a folder of its own in the
# build tree, include/<target>, holding <folder> under its own name, and that is its
# public include directory: a target sees the folders of the libraries it links, and no
# others. Headers name each other the same way, never by "../".
#
# The headers named after PRIVATE (paths relative to <folder>, "native/X_linux.h") are the
# library's own: they are left out of include/<target> and put into include-private/<target>,
# which only the library itself sees, and the tests that check them through the interface
# library <target>_private_headers. A public header never includes a private one.
#
# Every header is a symbolic link to the source file, made at configure time. Where the
# system allows no link (Windows without the right to make one), it is a forwarding header
# instead, including the real one by its full path. The folders are made again whenever the
# folder's list of headers changes; what is no longer listed goes.
function (kvu_public_headers target folder)
    cmake_parse_arguments (PARSE_ARGV 2 arg "" "" "PRIVATE")

    if (arg_UNPARSED_ARGUMENTS)
        message (FATAL_ERROR "kvu_public_headers (${target}): takes PRIVATE <header>..., got ${arg_UNPARSED_ARGUMENTS}")
    endif()

    set (root ${CMAKE_BINARY_DIR}/include/${target})
    set (privateRoot ${CMAKE_BINARY_DIR}/include-private/${target})
    get_filename_component (name ${folder} NAME)
    set (source ${CMAKE_SOURCE_DIR}/${folder})

    file (GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)

    foreach (header IN LISTS arg_PRIVATE)
        if (NOT header IN_LIST headers)
            message (FATAL_ERROR "kvu_public_headers (${target}): no header ${folder}/${header}")
        endif()
    endforeach()

    set (public ${headers})

    if (arg_PRIVATE)
        list (REMOVE_ITEM public ${arg_PRIVATE})
    endif()

    kvu_expose_headers (${root}/${name} ${source} "${public}")
    kvu_expose_headers (${privateRoot}/${name} ${source} "${arg_PRIVATE}")

    get_target_property (type ${target} TYPE)

    if (type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories (${target} INTERFACE ${root})
    else()
        target_include_directories (${target} PUBLIC ${root})

        if (arg_PRIVATE)
            target_include_directories (${target} PRIVATE ${privateRoot})
        endif()
    endif()

    if (arg_PRIVATE)
        add_library (${target}_private_headers INTERFACE)
        target_include_directories (${target}_private_headers INTERFACE ${privateRoot})
    endif()
endfunction()

# Makes <exposed> a folder holding exactly these headers of <source> (relative paths), each
# a link to the source file or a forwarding header; anything else in it is removed.
function (kvu_expose_headers exposed source headers)
    # A whole folder linked by an older build becomes a folder of its own (only the link goes).
    if (IS_SYMLINK ${exposed})
        file (REMOVE ${exposed})
    endif()

    file (MAKE_DIRECTORY ${exposed})
    file (GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${exposed} ${exposed}/*)

    foreach (entry IN LISTS present)
        if (NOT entry IN_LIST headers)
            file (REMOVE ${exposed}/${entry})
        endif()
    endforeach()

    foreach (header IN LISTS headers)
        set (target ${source}/${header})
        set (entry ${exposed}/${header})

        if (IS_SYMLINK ${entry})
            file (READ_SYMLINK ${entry} current)

            if (current STREQUAL target)
                continue()
            endif()

            file (REMOVE ${entry})
        endif()

        get_filename_component (entryFolder ${entry} DIRECTORY)
        file (MAKE_DIRECTORY ${entryFolder})

        if (NOT EXISTS ${entry})
            file (CREATE_LINK ${target} ${entry} RESULT linked SYMBOLIC)
        endif()

        if (NOT IS_SYMLINK ${entry})
            file (CONFIGURE OUTPUT ${entry} CONTENT "#include \"${target}\"\n" @ONLY)
        endif()
    endforeach()
endfunction()

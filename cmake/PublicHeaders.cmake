# kvu_public_headers (<target> <folder>)
#
# Makes the headers of <folder> (a path below the repository's root), and only those, the
# public headers of <target>, named by the folder's own name ("engine/FirmwareUpdater.h").
# The include directory cannot be the repository's root: that would show every folder
# (tests/ included) to every target. Instead each library gets a folder of its own in the
# build tree, include/<target>, holding <folder> under its own name, and that is its
# public include directory: a target sees the folders of the libraries it links, and no
# others. Headers name each other the same way, never by "../".
#
# <folder> is held there as a symbolic link to the source folder, made at configure time.
# Where the system allows no link (Windows without the right to make one), it is a
# folder of forwarding headers instead, one per header, each including the real one by
# its full path; they are made again whenever the folder's list of headers changes.
function (kvu_public_headers target folder)
    set (root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component (name ${folder} NAME)
    set (exposed ${root}/${name})
    set (source ${CMAKE_SOURCE_DIR}/${folder})
    file (MAKE_DIRECTORY ${root})

    # A link made for another place of the sources (a moved checkout) is made again.
    if (IS_SYMLINK ${exposed})
        file (READ_SYMLINK ${exposed} current)

        if (NOT current STREQUAL source)
            file (REMOVE ${exposed})
        endif()
    endif()

    if (NOT IS_SYMLINK ${exposed} AND NOT IS_DIRECTORY ${exposed})
        file (CREATE_LINK ${source} ${exposed} RESULT linked SYMBOLIC)
    endif()

    if (NOT IS_SYMLINK ${exposed})
        file (GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)

        foreach (header ${headers})
            file (CONFIGURE OUTPUT ${exposed}/${header}
                  CONTENT "#include \"${source}/${header}\"\n" @ONLY)
        endforeach()
    endif()

    get_target_property (type ${target} TYPE)

    if (type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories (${target} INTERFACE ${root})
    else()
        target_include_directories (${target} PUBLIC ${root})
    endif()
endfunction()

# The macOS application bundle, laid out around a program by one step of its build.
#
# kvu_assemble_mac_bundle (<target> NAME <name> IDENTIFIER <id> ICON <png>
#                          [VERSION <x.y.z>] [MINIMUM_SYSTEM_VERSION <version>]
#                          [PACKAGES <package.mfw>...] [DEFINITIONS <file>])
#
# After every link of the program <target> its bundle holds:
#
#   <program>.app/Contents/Info.plist            resources/mac/Info.plist.in, filled in
#   <program>.app/Contents/PkgInfo               APPL????, as JUCE's app bundles carry it
#   <program>.app/Contents/MacOS/<program>
#   <program>.app/Contents/Resources/Icon.icns   the PNG in the sizes of a Mac's icon set (ImageMagick, png2icns)
#   <program>.app/Contents/Resources/dist/       the PACKAGES, and nothing else
#   <program>.app/Contents/Resources/StateMachines.xml   the DEFINITIONS file; none without it
#
# VERSION defaults to the project's, MINIMUM_SYSTEM_VERSION to CMAKE_OSX_DEPLOYMENT_TARGET.
#
# On macOS CMake makes the bundle itself (MACOSX_BUNDLE): the linker writes the program into it
# and CMake (or Xcode) writes the Info.plist given as MACOSX_BUNDLE_INFO_PLIST, as for JUCE's own
# juce_add_gui_app. Elsewhere (a test's stand-in program) the bundle lies beside the program, and
# the step copies both in as well. The rest is copied by the step, not given to CMake as
# MACOSX_PACKAGE_LOCATION sources: a package or a definitions file dropped from the configuration
# then leaves the bundle too, and a test on Linux runs the very step a Mac build runs. The step
# is this file in script mode (the end of the file), on what the configuration wrote for it.
include_guard (GLOBAL)

# The sizes of the icon: those of a Mac's icon set up to the art's own 256 pixels.
set (KVU_MAC_ICON_SIZES 16 32 128 256)

function (kvu_assemble_mac_bundle target)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "NAME;IDENTIFIER;ICON;VERSION;MINIMUM_SYSTEM_VERSION;DEFINITIONS" "PACKAGES")

    if (arg_UNPARSED_ARGUMENTS)
        message (FATAL_ERROR "kvu_assemble_mac_bundle: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()

    foreach (required NAME IDENTIFIER ICON)
        if (NOT arg_${required})
            message (FATAL_ERROR "kvu_assemble_mac_bundle: ${target} needs ${required}")
        endif()
    endforeach()

    if (NOT arg_VERSION)
        set (arg_VERSION ${PROJECT_VERSION})
    endif()

    if (NOT arg_MINIMUM_SYSTEM_VERSION)
        set (arg_MINIMUM_SYSTEM_VERSION ${CMAKE_OSX_DEPLOYMENT_TARGET})
    endif()

    if (NOT arg_VERSION OR NOT arg_MINIMUM_SYSTEM_VERSION)
        message (FATAL_ERROR "kvu_assemble_mac_bundle: ${target} needs a VERSION (or project (VERSION)) and a "
                             "MINIMUM_SYSTEM_VERSION (or CMAKE_OSX_DEPLOYMENT_TARGET)")
    endif()

    # The program offers only the *.mfw files of dist/, and two packages of one name would leave
    # one of them behind: both are mistakes of the configuration, told at once.
    set (packages)
    set (package_names)
    foreach (package ${arg_PACKAGES})
        get_filename_component (package "${package}" ABSOLUTE)
        get_filename_component (name "${package}" NAME)
        string (TOLOWER "${name}" lower_name)

        if (NOT EXISTS "${package}" OR IS_DIRECTORY "${package}")
            message (FATAL_ERROR "kvu_assemble_mac_bundle: no package ${package}")
        elseif (NOT lower_name MATCHES "\\.mfw$")
            message (FATAL_ERROR "kvu_assemble_mac_bundle: ${package} is not named *.mfw; the program would not offer it")
        elseif (lower_name IN_LIST package_names)
            message (FATAL_ERROR "kvu_assemble_mac_bundle: two packages named ${name}")
        endif()

        list (APPEND packages "${package}")
        list (APPEND package_names ${lower_name})
    endforeach()

    get_filename_component (arg_ICON "${arg_ICON}" ABSOLUTE)

    if (arg_DEFINITIONS)
        get_filename_component (arg_DEFINITIONS "${arg_DEFINITIONS}" ABSOLUTE)
    endif()

    if (arg_DEFINITIONS AND (NOT EXISTS "${arg_DEFINITIONS}" OR IS_DIRECTORY "${arg_DEFINITIONS}"))
        message (FATAL_ERROR "kvu_assemble_mac_bundle: no definitions file ${arg_DEFINITIONS}")
    endif()

    find_program (KVU_CONVERT convert REQUIRED)
    find_program (KVU_PNG2ICNS png2icns)

    if (NOT KVU_PNG2ICNS)
        message (FATAL_ERROR "png2icns not found: ./tools/setup.sh installs Debian's icnsutils (on a Mac: Homebrew's libicns)")
    endif()

    get_target_property (program_name ${target} OUTPUT_NAME)

    if (NOT program_name)
        set (program_name ${target})
    endif()

    set (folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-bundle)
    set (plist ${folder}/Info.plist)
    set (pkginfo ${folder}/PkgInfo)
    set (icon ${folder}/Icon.icns)
    set (inputs ${folder}/inputs.cmake)

    # The Info.plist. A name may hold characters that XML reserves.
    foreach (field NAME IDENTIFIER VERSION MINIMUM_SYSTEM_VERSION)
        _kvu_escape_xml (KVU_PLIST_${field} "${arg_${field}}")
    endforeach()

    _kvu_escape_xml (KVU_PLIST_EXECUTABLE "${program_name}")
    get_filename_component (KVU_PLIST_ICON_FILE ${icon} NAME)
    configure_file (${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../resources/mac/Info.plist.in ${plist} @ONLY)

    # The icon, in each size from the one PNG.
    set (icon_pngs)
    set (resize_commands)
    foreach (size ${KVU_MAC_ICON_SIZES})
        set (png ${folder}/icon-${size}.png)
        list (APPEND icon_pngs ${png})
        list (APPEND resize_commands COMMAND ${KVU_CONVERT} ${arg_ICON} -resize ${size}x${size}
                                             -define png:exclude-chunks=date,time PNG32:${png})
    endforeach()

    add_custom_command (OUTPUT ${icon}
        ${resize_commands}
        COMMAND ${KVU_PNG2ICNS} ${icon} ${icon_pngs}
        DEPENDS ${arg_ICON}
        COMMENT "Making the macOS icon from ${arg_ICON}"
        VERBATIM)
    # A file the target depends on, made before its link.
    target_sources (${target} PRIVATE ${icon})

    # What the step copies. On macOS the program and the Info.plist are in the bundle already.
    if (APPLE)
        set (plist_to_copy "")
    else()
        set (plist_to_copy ${plist})
    endif()

    # Written only when they change: a change relinks the program, which runs the step again.
    _kvu_write_if_changed (${pkginfo} "APPL????")
    _kvu_write_if_changed (${inputs}
        "set (KVU_BUNDLE_INFO_PLIST [==[${plist_to_copy}]==])\n"
        "set (KVU_BUNDLE_PKGINFO [==[${pkginfo}]==])\n"
        "set (KVU_BUNDLE_ICON [==[${icon}]==])\n"
        "set (KVU_BUNDLE_PACKAGES [==[${packages}]==])\n"
        "set (KVU_BUNDLE_DEFINITIONS [==[${arg_DEFINITIONS}]==])\n")

    set_property (TARGET ${target} APPEND PROPERTY LINK_DEPENDS
                  ${inputs} ${plist} ${pkginfo} ${icon} ${packages} ${arg_DEFINITIONS})

    if (APPLE)
        set_target_properties (${target} PROPERTIES
            MACOSX_BUNDLE TRUE
            MACOSX_BUNDLE_INFO_PLIST ${plist}
            XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER ${arg_IDENTIFIER})
        set (bundle "$<TARGET_BUNDLE_DIR:${target}>")
        set (program_to_copy "")
    else()
        set (bundle "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${target}>.app")
        set (program_to_copy "$<TARGET_FILE:${target}>")
    endif()

    add_custom_command (TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D "KVU_BUNDLE=${bundle}" -D "KVU_PROGRAM=${program_to_copy}"
                -D "KVU_BUNDLE_INPUTS=${inputs}" -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        COMMENT "Laying out the bundle of ${program_name}"
        VERBATIM)
endfunction()

# _kvu_escape_xml (<variable> <text>): the text with &, < and > written as XML entities.
function (_kvu_escape_xml variable text)
    string (REPLACE "&" "&amp;" text "${text}")
    string (REPLACE "<" "&lt;" text "${text}")
    string (REPLACE ">" "&gt;" text "${text}")
    set (${variable} "${text}" PARENT_SCOPE)
endfunction()

# _kvu_write_if_changed (<file> <text>...): the file is left untouched when it holds the text already.
function (_kvu_write_if_changed file)
    string (CONCAT text ${ARGN})
    file (WRITE ${file}.new "${text}")
    configure_file (${file}.new ${file} COPYONLY)
endfunction()

#===============================================================================
# The step, run after every link:
#   cmake -D KVU_BUNDLE=<dir.app> -D KVU_PROGRAM=<file or ""> -D KVU_BUNDLE_INPUTS=<inputs.cmake> -P MacBundle.cmake
if (CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required (VERSION 3.22)   # the policies of the project's own files

    if (NOT KVU_BUNDLE OR NOT KVU_BUNDLE_INPUTS)
        message (FATAL_ERROR "MacBundle.cmake: KVU_BUNDLE and KVU_BUNDLE_INPUTS must be given")
    endif()

    include (${KVU_BUNDLE_INPUTS})

    set (contents ${KVU_BUNDLE}/Contents)
    set (resources ${contents}/Resources)
    file (MAKE_DIRECTORY ${contents}/MacOS ${resources}/dist)

    # Copied only when different: a build that changed nothing leaves a signed bundle as it was.
    if (KVU_PROGRAM)
        get_filename_component (name "${KVU_PROGRAM}" NAME)
        file (COPY_FILE "${KVU_PROGRAM}" "${contents}/MacOS/${name}" ONLY_IF_DIFFERENT)
    endif()

    if (KVU_BUNDLE_INFO_PLIST)
        file (COPY_FILE "${KVU_BUNDLE_INFO_PLIST}" "${contents}/Info.plist" ONLY_IF_DIFFERENT)
    endif()

    file (COPY_FILE "${KVU_BUNDLE_PKGINFO}" "${contents}/PkgInfo" ONLY_IF_DIFFERENT)
    get_filename_component (name "${KVU_BUNDLE_ICON}" NAME)
    file (COPY_FILE "${KVU_BUNDLE_ICON}" "${resources}/${name}" ONLY_IF_DIFFERENT)

    # dist/ holds the packages given now: one given by an earlier configuration goes.
    set (wanted)
    foreach (package ${KVU_BUNDLE_PACKAGES})
        get_filename_component (name "${package}" NAME)
        list (APPEND wanted "${name}")
        file (COPY_FILE "${package}" "${resources}/dist/${name}" ONLY_IF_DIFFERENT)
    endforeach()

    file (GLOB present RELATIVE ${resources}/dist ${resources}/dist/*)
    foreach (name ${present})
        if (NOT name IN_LIST wanted)
            file (REMOVE_RECURSE "${resources}/dist/${name}")
        endif()
    endforeach()

    if (KVU_BUNDLE_DEFINITIONS)
        file (COPY_FILE "${KVU_BUNDLE_DEFINITIONS}" "${resources}/StateMachines.xml" ONLY_IF_DIFFERENT)
    else()
        file (REMOVE "${resources}/StateMachines.xml")
    endif()
endif()

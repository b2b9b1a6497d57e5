# The Windows build's own rules: JUCE's image loaders for MinGW, the executable's resources
# (version, icons, manifest), and the package tool that runs on the build machine.

#===============================================================================
# Debian's JUCE decodes PNG and JPEG with the system's libpng and libjpeg (its bundled copies
# are removed), which Debian does not ship for MinGW. juce_graphics is compiled from a copy of
# its unity file, made here from the installed one, in which JUCE's two loaders give way to
# app/native/ImageFormats_windows.cpp (stb_image, Debian's libstb-dev). Nothing of JUCE is
# kept in the repository, and a JUCE update is followed as it is installed.
if (MINGW)
    find_path (KVU_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH)

    if (NOT KVU_STB_INCLUDE_DIR)
        message (FATAL_ERROR "stb_image.h not found: ./tools/setup.sh --windows installs libstb-dev")
    endif()

    get_target_property (module_path juce_graphics INTERFACE_JUCE_MODULE_PATH)
    set (unity_file ${module_path}/juce_graphics/juce_graphics.cpp)
    file (READ ${unity_file} unity)

    foreach (loader PNG JPEG)
        string (FIND "${unity}" "#include \"image_formats/juce_${loader}Loader.cpp\"" found)

        if (found EQUAL -1)
            message (FATAL_ERROR "${unity_file} no longer includes juce_${loader}Loader.cpp: see cmake/Windows.cmake")
        endif()
    endforeach()

    string (REPLACE "#include \"image_formats/juce_JPEGLoader.cpp\"" "" unity "${unity}")
    string (REPLACE "#include \"image_formats/juce_PNGLoader.cpp\""
                    "#include \"${CMAKE_SOURCE_DIR}/app/native/ImageFormats_windows.cpp\"" unity "${unity}")
    # The copy lives in the build folder: its module-relative includes are made absolute.
    string (REGEX REPLACE "#include \"([a-z_]+[/.])" "#include \"${module_path}/juce_graphics/\\1" unity "${unity}")

    # Rewritten only when it changes, so that a new configure compiles nothing again.
    set (graphics_unity ${CMAKE_BINARY_DIR}/generated/juce_graphics_stb.cpp)
    file (WRITE ${graphics_unity}.new "${unity}")
    configure_file (${graphics_unity}.new ${graphics_unity} COPYONLY)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unity_file})

    get_target_property (graphics_sources juce_graphics INTERFACE_SOURCES)
    list (TRANSFORM graphics_sources REPLACE "^.*/juce_graphics/juce_graphics\\.cpp$" "${graphics_unity}")
    set_property (TARGET juce_graphics PROPERTY INTERFACE_SOURCES ${graphics_sources})

    target_include_directories (kvu_juce SYSTEM PRIVATE ${KVU_STB_INCLUDE_DIR})
    # MinGW has no DirectWrite headers; JUCE turns it off with a warning, this turns it off quietly.
    target_compile_definitions (kvu_juce PUBLIC JUCE_USE_DIRECTWRITE=0)
endif()

#===============================================================================
# In a cross build the package tool that appends KVU_FIRMWARE_PACKAGE must run on the build
# machine: the one of a native build (./tools/build.sh --windows builds it first).
if (CMAKE_CROSSCOMPILING)
    set (KVU_HOST_PACKAGE_TOOL "" CACHE FILEPATH
         "The package tool built for the build machine (a native build's bin/kvu_package)")
endif()

#===============================================================================
# kvu_add_windows_resources (TARGET): the version resource, the two icon groups made from
# resources/kavrinIcon.png, and the manifest, built into the executable TARGET.
function (kvu_add_windows_resources target)
    set (folder ${CMAKE_BINARY_DIR}/windows-resources)
    set (KVU_APPLICATION_NAME "Orvane 44 CV Firmware Updater")
    set (KVU_WINDOWS_ICON_LARGE ${folder}/icon-large.ico)
    set (KVU_WINDOWS_ICON_SMALL ${folder}/icon-small.ico)
    set (KVU_WINDOWS_MANIFEST ${folder}/Orvane44CVFirmwareUpdater.manifest)

    configure_file (${CMAKE_SOURCE_DIR}/resources/windows/Orvane44CVFirmwareUpdater.manifest.in ${KVU_WINDOWS_MANIFEST} @ONLY)
    configure_file (${CMAKE_SOURCE_DIR}/resources/windows/Orvane44CVFirmwareUpdater.rc.in
                    ${folder}/Orvane44CVFirmwareUpdater.rc @ONLY)

    # ImageMagick writes each size from the one 256-pixel icon; the .ico files are build outputs.
    find_program (KVU_CONVERT convert HINTS /usr/bin REQUIRED)
    set (icon ${CMAKE_SOURCE_DIR}/resources/kavrinIcon.png)
    add_custom_command (OUTPUT ${KVU_WINDOWS_ICON_LARGE} ${KVU_WINDOWS_ICON_SMALL}
        COMMAND ${KVU_CONVERT} ${icon} -define icon:auto-resize=256,64,48,32,16 ${KVU_WINDOWS_ICON_LARGE}
        COMMAND ${KVU_CONVERT} ${icon} -define icon:auto-resize=32,24,16 ${KVU_WINDOWS_ICON_SMALL}
        DEPENDS ${icon}
        COMMENT "Making the Windows icons from kavrinIcon.png"
        VERBATIM)
    add_custom_target (${target}_icons DEPENDS ${KVU_WINDOWS_ICON_LARGE} ${KVU_WINDOWS_ICON_SMALL})
    add_dependencies (${target} ${target}_icons)

    target_sources (${target} PRIVATE ${folder}/Orvane44CVFirmwareUpdater.rc)
    set_property (SOURCE ${folder}/Orvane44CVFirmwareUpdater.rc APPEND PROPERTY OBJECT_DEPENDS
                  ${KVU_WINDOWS_ICON_LARGE} ${KVU_WINDOWS_ICON_SMALL} ${KVU_WINDOWS_MANIFEST})
endfunction()

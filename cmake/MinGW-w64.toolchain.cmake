# Cross build for 64-bit Windows with Debian's MinGW-w64 (./tools/build.sh --windows).
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (KVU_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix thread model by name: Debian's unsuffixed compilers are the win32 model, which has
# no std::thread and no std::mutex.
set (CMAKE_C_COMPILER ${KVU_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${KVU_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER ${KVU_MINGW_TRIPLE}-windres)
set (CMAKE_STRIP /usr/bin/${KVU_MINGW_TRIPLE}-strip CACHE FILEPATH "The strip for the Windows executables")

# One .exe that imports only Windows' own DLLs: the C and C++ run-times, winpthread and zlib linked in.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers from MinGW's tree; programs (and JUCE's juceaide) from the host.
set (CMAKE_FIND_ROOT_PATH /usr/${KVU_MINGW_TRIPLE})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (the POSIX-threads variant,
# which std::thread and std::mutex need). juceaide and the other build tools stay native.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORLER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORLER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORLER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORLER_MINGW_TRIPLE}-windres)

# Libraries, headers and pkg-config files come from the MinGW sysroot and the folders given in
# CMAKE_PREFIX_PATH (the image libraries built for it), never from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORLER_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QUORLER_MINGW_TRIPLE}/lib/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime (libgcc, libstdc++, winpthread) goes into each binary, so that a plug-in or test loads
# on a machine that has none of MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

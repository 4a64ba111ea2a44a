# Cross-compiling for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(toolchainPrefix x86_64-w64-mingw32)
# The POSIX-threads variant, as for 32-bit Windows: GoogleTest, which the Wine test host
# uses, needs std::mutex.
# Everything is linked statically, so no DLL gains a dependency on winpthread.
set(CMAKE_C_COMPILER ${toolchainPrefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${toolchainPrefix}-g++-posix)
set(CMAKE_RC_COMPILER ${toolchainPrefix}-windres)
set(CMAKE_DLLTOOL ${toolchainPrefix}-dlltool)
set(CMAKE_OBJDUMP ${toolchainPrefix}-objdump)
# dlltool's name for the machine of the WINTAB32.dll import library.
set(SCRIBIX_DLLTOOL_MACHINE i386:x86-64)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchainPrefix})
# Programs (javac, dlltool) come from the build machine; libraries and headers from the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

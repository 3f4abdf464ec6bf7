# Cross build of unveq.exe, a 64-bit Windows console program, on Debian with
# MinGW-w64 (packages g++-mingw-w64-x86-64 and libz-mingw-w64-dev):
#
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake && cmake --build build-win
#
# The compilers are those of the POSIX thread model: GCC's default win32
# model has no std::thread. Everything is linked statically (libstdc++,
# libgcc, the winpthreads library of the POSIX model and zlib), so that the
# program needs no DLL beside the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Libraries and headers come from the MinGW sysroot only; programs run on the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot holds both libz.a and the import library libz.dll.a; FindZLIB
# takes the static one when asked (CMake 3.24 and later). The release check
# of the import table fails should zlib1.dll ever be linked instead.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

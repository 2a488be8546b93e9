# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain.
#
# The -posix compilers are named explicitly: the default alternative uses the
# win32 thread model, whose libstdc++ has no std::thread or std::mutex.
#
# Everything is linked statically (libgcc, libstdc++, winpthread), so the
# binaries import nothing but Windows system DLLs and run on a bare Windows
# install, and under wine without any extra DLL search path.
#
# Target libraries are looked up only under the mingw-w64 sysroot and under
# whatever CMAKE_FIND_ROOT_PATH already holds (the `windows` preset puts the
# prefix of the Windows dependency build there, see
# scripts/build-windows-deps.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORALLIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORALLIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORALLIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORALLIX_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUORALLIX_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (gtest_discover_tests, ctest) run through wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)

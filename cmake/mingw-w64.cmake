# Cross-builds for 64-bit Windows with Debian's mingw-w64, the POSIX
# threads variant: its libstdc++ has std::thread and std::mutex, which the
# win32 variant of GCC 12 lacks. The programs link everything statically,
# so that a user carries no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
# 64-bit unless cmake/mingw-w64-i686.cmake asked for 32-bit first.
if(NOT TORVANE_MINGW_TRIPLE)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(TORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
endif()

set(CMAKE_C_COMPILER ${TORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TORVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The symbols stay in the build; the programs shipped go without them.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
# Whatever runs a built program, the tests' wine among them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

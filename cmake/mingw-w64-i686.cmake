# Cross-builds for 32-bit Windows, for the 32-bit Susie plug-ins (.spi)
# that older viewers load: the 64-bit toolchain's settings with the i686
# compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TORVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

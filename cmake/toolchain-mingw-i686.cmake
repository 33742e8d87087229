# Cross build for 32-bit Windows with Debian's mingw-w64 (the width of the
# vendor 1-Wire driver library IBFS32.DLL).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VINTOK_MINGW_TRIPLE i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake")

# ctest runs the cross-built test programs through Wine when it is there:
# Debian's `wine` starts the 32-bit loader (package wine32:i386).
find_program(VINTOK_WINE wine)
if(VINTOK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VINTOK_WINE})
endif()

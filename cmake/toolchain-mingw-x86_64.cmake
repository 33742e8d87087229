# Cross build for 64-bit Windows with Debian's mingw-w64 (the width of the
# vendor 1-Wire driver library IBFS64.DLL, and of Qt's own Windows packages).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VINTOK_MINGW_TRIPLE x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake")

# ctest runs the cross-built test programs through the 64-bit Wine loader
# (package wine64). Debian keeps it off PATH, and its `wine` would pick the
# 32-bit loader, which cannot start where 32-bit programs do not run.
if(NOT VINTOK_MINGW_QT_BUILD)
  find_program(VINTOK_WINE64 wine64 PATHS /usr/lib/wine)
  if(VINTOK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VINTOK_WINE64})
  endif()
endif()

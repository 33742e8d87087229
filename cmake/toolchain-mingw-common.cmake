# What both Windows cross builds with Debian's mingw-w64 share; included by
# toolchain-mingw-i686.cmake and toolchain-mingw-x86_64.cmake after they set
# VINTOK_MINGW_TRIPLE. The posix thread model gives the complete C++ standard
# library; everything is linked statically so that the programs and DLLs need
# nothing beside them, neither on Windows nor under Wine.
#
# VINTOK_MINGW_QT_BUILD (set by scripts/qt-mingw.sh for the build of Qt for
# Windows itself): Qt's DLLs take the compiler's runtime as DLLs, so nothing
# is linked statically, and nothing of that build runs under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VINTOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VINTOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VINTOK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VINTOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT VINTOK_MINGW_QT_BUILD)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
endif()

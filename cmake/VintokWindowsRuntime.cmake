# Where a cross-built Windows window program finds what it needs beside
# Windows' own DLLs: Qt's DLLs and plugins, the compiler's runtime DLLs
# (Qt's DLLs need libstdc++, libgcc and winpthread) and the DLLs of the
# command-line tools' libraries. Included by window/ after Qt is found.
#
# VINTOK_WINE_QT_ENVIRONMENT: the environment of a Qt program run under Wine
# from the build tree, as a ctest ENVIRONMENT string. Wine drops the Unix
# variables named QT_* and passes WINEQT_* on as QT_*; without
# QT_FORCE_STDERR_LOGGING a Qt Test program run under Wine prints nothing.
# WINEPATH holds Windows paths separated by ";" (escaped: the property is a
# list); keep the string quoted wherever it is passed on.
#
# windows-runtime.txt in the build tree names the same folders for
# scripts/package-windows.sh: "plugins DIR" and one "dlls DIR" a folder.

set(qt_bin_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(qt_plugins_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(dll_dirs "${qt_bin_dir}")
foreach(runtime_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime_dll}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}")
    message(FATAL_ERROR "The compiler does not know its ${runtime_dll}")
  endif()
  file(REAL_PATH "${runtime_path}" runtime_path)
  get_filename_component(runtime_dir "${runtime_path}" DIRECTORY)
  list(APPEND dll_dirs "${runtime_dir}")
endforeach()
# The DLLs of the command-line tools' libraries (scripts/mingw-libs.sh).
if(VINTOK_MINGW_LIBS)
  list(APPEND dll_dirs "${VINTOK_MINGW_LIBS}/bin")
endif()
list(REMOVE_DUPLICATES dll_dirs)

set(runtime_lines "plugins ${qt_plugins_dir}\n")
set(wine_path "")
foreach(dir IN LISTS dll_dirs)
  string(APPEND runtime_lines "dlls ${dir}\n")
  list(APPEND wine_path "Z:${dir}")
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/windows-runtime.txt" "${runtime_lines}")

list(JOIN wine_path "\\;" wine_path)
# The offscreen platform on Windows reads its fonts from one folder (Qt's
# own lib/fonts unless QT_QPA_FONTDIR names another); the window tests want
# the metric twins of Arial and Courier New that the Linux tests get.
set(VINTOK_WINE_FONT_DIR "/usr/share/fonts/truetype/liberation")
if(NOT EXISTS "${VINTOK_WINE_FONT_DIR}/LiberationMono-Regular.ttf")
  message(FATAL_ERROR "The window tests under Wine need the Liberation fonts (fonts-liberation)")
endif()
set(VINTOK_WINE_QT_ENVIRONMENT
    "WINEPATH=${wine_path};WINEQT_FORCE_STDERR_LOGGING=1;WINEQT_QPA_FONTDIR=Z:${VINTOK_WINE_FONT_DIR}"
    CACHE INTERNAL "The environment of a Qt program run under Wine from the build tree")

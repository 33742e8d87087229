# Shared build settings for every target of the project.

add_library(vintok_build_settings INTERFACE)
add_library(vintok::build_settings ALIAS vintok_build_settings)
target_compile_features(vintok_build_settings INTERFACE cxx_std_20)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(vintok_build_settings INTERFACE -Wall -Wextra)
  if(VINTOK_WARNINGS_AS_ERRORS)
    target_compile_options(vintok_build_settings INTERFACE -Werror)
  endif()
  if(VINTOK_SANITIZE)
    target_compile_options(vintok_build_settings INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vintok_build_settings INTERFACE -fsanitize=address,undefined)
  endif()
  if(VINTOK_BUILD_FUZZERS)
    # Coverage for the fuzzing engine in every library; the fuzz targets
    # themselves link the engine (tests/fuzz).
    target_compile_options(vintok_build_settings INTERFACE
      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
    target_link_options(vintok_build_settings INTERFACE -fsanitize=address,undefined)
  endif()
elseif(MSVC)
  target_compile_options(vintok_build_settings INTERFACE /W4)
endif()

# vintok_add_library(NAME SOURCES...): a static core library with its alias vintok::NAME.
function(vintok_add_library name)
  add_library(vintok_${name} STATIC ${ARGN})
  add_library(vintok::${name} ALIAS vintok_${name})
  target_include_directories(vintok_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(vintok_${name} PUBLIC vintok::build_settings)
endfunction()

# vintok_write_command_line_programs(FILE): writes FILE at generate time with
# the path of every command-line program of this tree, one a line: each
# executable outside tests/ that the build makes by default and that is not
# a window program. Packaging takes the programs from it, so a new tool gets
# into a package without being named in a list of its own.
function(vintok_write_command_line_programs file)
  set(programs "")
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending dir)
    if(dir STREQUAL "${PROJECT_SOURCE_DIR}/tests")
      continue()
    endif()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(window ${target} WIN32_EXECUTABLE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(type STREQUAL "EXECUTABLE" AND NOT window AND NOT excluded)
        string(APPEND programs "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT "${file}" CONTENT "${programs}")
endfunction()

# vintok_embed_files(TARGET NAMESPACE ns FUNCTION name FILES file...): builds
# the files into TARGET, their bytes unchanged, as the function
#   std::span<const vintok::EmbeddedFile> ns::name();
# which TARGET declares where it uses them (base/embedded_file.h). The build
# makes the source again whenever one of the files changes.
function(vintok_embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE;FUNCTION" "FILES" ${ARGN})
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.cpp")
  set(script "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake")
  # "|" between the files: a list's ";" would split the argument.
  string(JOIN "|" files ${ARG_FILES})
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${output}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DFUNCTION=${ARG_FUNCTION}" "-DFILES=${files}" -P "${script}"
    DEPENDS ${ARG_FILES} "${script}"
    COMMENT "Building ${ARG_FUNCTION}() into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

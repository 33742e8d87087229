# cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -DFILES=<a|b|...>
#       -P EmbedFiles.cmake
# Writes a C++ source that holds the bytes of every file of FILES, unchanged
# and in the order given, as
#   std::span<const vintok::EmbeddedFile> NAMESPACE::FUNCTION();
# each named by its file name (base/embedded_file.h). Run by the build
# (vintok_embed_files) whenever one of the files changes.
string(REPLACE "|" ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(names "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${name}\", {kFile${index}, ${size}}},\n")
  list(APPEND names "${name}")
  math(EXPR index "${index} + 1")
endforeach()
list(JOIN names ", " names)
file(WRITE "${OUTPUT}.new" "// Made by cmake/EmbedFiles.cmake from ${names}; edit those, not this.
#include <span>

#include \"base/embedded_file.h\"

namespace ${NAMESPACE} {
namespace {
${arrays}
constexpr vintok::EmbeddedFile kFiles[] = {
${entries}};
}  // namespace

std::span<const vintok::EmbeddedFile> ${FUNCTION}();
std::span<const vintok::EmbeddedFile> ${FUNCTION}() { return kFiles; }

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

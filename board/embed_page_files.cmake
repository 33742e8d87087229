# Writes OUTPUT, a C++ source defining PageFiles() from the files given in
# FILES as "address|content type|file,..." so that the page is built into the
# program (every file is UTF-8 text). Run by the build whenever one changes.
string(REPLACE "," ";" FILES "${FILES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(page_file IN LISTS FILES)
  string(REPLACE "|" ";" parts "${page_file}")
  list(GET parts 0 url)
  list(GET parts 1 type)
  list(GET parts 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${url}\", \"${type}; charset=utf-8\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by board/embed_page_files.cmake from board/page/; do not edit.
#include \"board/page_files.h\"

namespace vintok::board {
namespace {
${arrays}
constexpr PageFile kFiles[] = {
${entries}};
}  // namespace

std::span<const PageFile> PageFiles() { return kFiles; }

}  // namespace vintok::board
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

// Asks the Windows private-profile functions the questions of an INI query
// table and prints their answers, one line per question, for
// ini_differential to compare with the program's own reader. Built for
// Windows and run under Wine by scripts/ini-wine-check.sh.
//
//   ini_probe.exe <query table> <fixture folder>
//
// A line of the table is "file section key"; "#" starts a comment. The
// answer line is the answer's bytes, escaped as ini_differential escapes
// them.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ini_query_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ini_probe <query table> <fixture folder>\n");
    return 2;
  }
  // The answers are compared as code page 1252 bytes, the program's
  // character set.
  if (GetACP() != 1252) {
    std::fprintf(stderr, "ini_probe: the ANSI code page is %u, not 1252\n", GetACP());
    return 2;
  }
  const std::vector<vintok::wine::IniQuery> queries = vintok::wine::ReadQueryTable(argv[1]);
  if (queries.empty()) return 2;
  std::vector<char> buffer(1 << 20);
  for (const vintok::wine::IniQuery& query : queries) {
    const std::string path = std::string(argv[2]) + "\\" + query.file;
    const DWORD length =
        GetPrivateProfileStringA(query.section.c_str(), query.key.c_str(), vintok::wine::kAbsent,
                                 buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::printf("%s\n", vintok::wine::Escaped(std::string(buffer.data(), length)).c_str());
  }
  return 0;
}

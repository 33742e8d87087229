#pragma once

// The query table shared by ini_probe (Windows) and ini_differential
// (native): which file, section and key to ask, and how answers are printed.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"

namespace vintok::wine {

// The default both readers are given: no file of the table holds this text.
inline constexpr const char* kAbsent = "(absent)";

struct IniQuery {
  std::string file;
  std::string section;
  std::string key;
  int line = 0;  // in the table
};

// Lines "file section key", blank-separated; "#" starts a comment. Prints
// what is wrong and gives nothing for a malformed table.
inline std::vector<IniQuery> ReadQueryTable(const std::string& path) {
  disk::DiskFileSystem disk;
  std::string table;
  if (disk::ReadWholeFile(disk, path, table)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return {};
  }
  std::istringstream in(table);
  std::vector<IniQuery> queries;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    IniQuery query;
    std::string extra;
    if (!(fields >> query.file)) continue;
    if (!(fields >> query.section >> query.key) || fields >> extra) {
      std::fprintf(stderr, "%s:%d: not \"file section key\"\n", path.c_str(), number);
      return {};
    }
    query.line = number;
    queries.push_back(query);
  }
  return queries;
}

// Printable ASCII as it is, other bytes and the backslash as \xHH.
inline std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

// The bytes of an Escaped text.
inline std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vintok::wine

// Compares the program's INI reader with the Windows private-profile
// functions: reads the answers ini_probe got from GetPrivateProfileStringA
// under Wine, asks IniFile the same questions and reports every difference.
// Run by scripts/ini-wine-check.sh.
//
//   ini_differential <query table> <fixture folder> <probe answers> <known differences>
//
// A line of the known differences is "allow file section key -- why" (the
// reader may answer differently there) or "note file section key -- why" (a
// point where Wine and Windows differ and the reader follows Wine: a
// difference there still fails); "*" as the key stands for every key of that
// file and section. Exits with 1 when an answer differs and no "allow" line
// covers it, 2 when the input is unusable.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "disk/disk_file_system.h"
#include "ini_query_table.h"

namespace vintok::wine {
namespace {

// The integer default: no fixture holds this value.
constexpr int32_t kIntegerFallback = -987654;

struct KnownDifference {
  bool allowed = false;  // "allow", else "note"
  IniQuery where;
  std::string why;
  int queries = 0;      // queries it covers
  int differences = 0;  // of them, those that differ
};

bool Covers(const KnownDifference& known, const IniQuery& query) {
  return known.where.file == query.file && known.where.section == query.section &&
         (known.where.key == "*" || known.where.key == query.key);
}

std::vector<KnownDifference> ReadKnownDifferences(const std::string& path, bool& ok) {
  disk::DiskFileSystem disk;
  std::string text;
  ok = !disk::ReadWholeFile(disk, path, text);
  std::istringstream in(text);
  std::vector<KnownDifference> known;
  std::string line;
  for (int number = 1; ok && std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t dashes = line.find(" -- ");
    KnownDifference entry;
    char kind[16], file[256], section[256], key[256];
    if (dashes == std::string::npos ||
        std::sscanf(line.substr(0, dashes).c_str(), "%15s %255s %255s %255s", kind, file, section,
                    key) != 4 ||
        (std::string(kind) != "allow" && std::string(kind) != "note")) {
      std::fprintf(stderr, "%s:%d: not \"allow|note file section key -- why\"\n", path.c_str(),
                   number);
      ok = false;
      break;
    }
    entry.allowed = std::string(kind) == "allow";
    entry.where = {file, section, key, number};
    entry.why = line.substr(dashes + 4);
    known.push_back(entry);
  }
  return known;
}

std::vector<std::string> ReadLines(const std::string& path) {
  disk::DiskFileSystem disk;
  std::string text;
  (void)disk::ReadWholeFile(disk, path, text);  // a missing file has no lines
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode on Windows
    lines.push_back(line);
  }
  return lines;
}

// A long answer is shown around its first difference from the other one.
std::string Excerpt(const std::string& text, const std::string& other) {
  constexpr size_t kShown = 120;
  if (text.size() <= kShown) return "\"" + text + "\"";
  size_t first = 0;
  while (first < text.size() && first < other.size() && text[first] == other[first]) ++first;
  const size_t from = first > kShown / 2 ? first - kShown / 2 : 0;
  return "(" + std::to_string(text.size()) + " characters, from " + std::to_string(from) + ") \"" +
         text.substr(from, kShown) + "\"";
}

int Run(const std::string& tablePath, const std::string& folder, const std::string& answersPath,
        const std::string& knownPath) {
  const std::vector<IniQuery> queries = ReadQueryTable(tablePath);
  const std::vector<std::string> answers = ReadLines(answersPath);
  bool knownOk = false;
  std::vector<KnownDifference> known = ReadKnownDifferences(knownPath, knownOk);
  if (queries.empty() || !knownOk) return 2;
  if (answers.size() != queries.size()) {
    std::fprintf(stderr, "%zu answers from the probe for %zu queries\n", answers.size(),
                 queries.size());
    return 2;
  }

  std::vector<std::string> files;
  disk::DiskFileSystem disk;
  int unexplained = 0;
  int differing = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const IniQuery& query = queries[i];
    if (std::find(files.begin(), files.end(), query.file) == files.end())
      files.push_back(query.file);
    const config::IniFile ini(folder + "/" + query.file, disk);
    const std::string ours = Escaped(ini.ReadString(query.section, query.key, kAbsent));
    const int32_t ourInteger = ini.ReadInteger(query.section, query.key, kIntegerFallback);

    // The program reads an integer as text and then by its own integer rule
    // (ParseIniInteger), not as GetPrivateProfileInt does ("12abc" is no
    // integer to it): the platform's text read by that rule is the integer
    // the reader must give.
    const std::string& platform = answers[i];
    const int32_t platformInteger =
        platform == kAbsent
            ? kIntegerFallback
            : config::ParseIniInteger(Unescaped(platform)).value_or(kIntegerFallback);
    if (ours == platform && ourInteger == platformInteger) continue;

    ++differing;
    bool allowed = false;
    for (KnownDifference& entry : known) {
      if (!Covers(entry, query)) continue;
      ++entry.differences;
      allowed = allowed || entry.allowed;
    }
    if (allowed) continue;
    ++unexplained;
    std::printf(
        "DIFFERENCE %s:%d: %s [%s] %s\n  platform: %s (integer %d)\n  ours:     %s (integer %d)\n",
        tablePath.c_str(), query.line, query.file.c_str(), query.section.c_str(),
        query.key.substr(0, 40).c_str(), Excerpt(platform, ours).c_str(), platformInteger,
        Excerpt(ours, platform).c_str(), ourInteger);
  }
  for (const IniQuery& query : queries)
    for (KnownDifference& entry : known)
      if (Covers(entry, query)) ++entry.queries;

  std::printf("Known differences between Wine and Windows (%zu):\n", known.size());
  if (known.empty()) std::printf("  none\n");
  for (const KnownDifference& entry : known)
    std::printf("  %s %s [%s] %s: %s (%d queries, %d answered differently)\n",
                entry.allowed ? "allowed:" : "followed Wine:", entry.where.file.c_str(),
                entry.where.section.c_str(), entry.where.key.c_str(), entry.why.c_str(),
                entry.queries, entry.differences);
  std::printf(
      "INI reader against GetPrivateProfileStringA: %zu queries over %zu files compared, each "
      "as text and as integer; %d differ, %d of them not known\n",
      queries.size(), files.size(), differing, unexplained);
  return unexplained ? 1 : 0;
}

}  // namespace
}  // namespace vintok::wine

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: ini_differential <query table> <fixture folder> <probe answers> "
                 "<known differences>\n");
    return 2;
  }
  return vintok::wine::Run(argv[1], argv[2], argv[3], argv[4]);
}

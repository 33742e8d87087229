// The one platform file of the event folder: the working folder, HOME, and
// whether the program's folder takes new files. On Windows the program keeps
// its files beside itself, as it always has.
#include <cstdlib>
#include <string>
#include <vector>

#include "config/event_folder.h"

#ifndef _WIN32
#include <unistd.h>

#include <climits>
#endif

namespace vintok::config {
namespace {

#ifndef _WIN32
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The folder with every link resolved, as the system gives the program's own
// path; empty when it does not exist.
std::string Canonical(const std::string& folder) {
  char resolved[PATH_MAX];
  return ::realpath(folder.c_str(), resolved) ? WithSeparator(resolved) : std::string();
}
#endif

}  // namespace

StartPlace ThisStartPlace(const std::string& programDir,
                          const std::vector<std::string>& arguments) {
  StartPlace place;
  place.programDir = programDir;
  for (const std::string& argument : arguments)
    if (argument == kMenuArgument) place.fromMenu = true;
#ifdef _WIN32
  place.programDirWritable = true;
#else
  place.programDirWritable = ::access(programDir.c_str(), W_OK | X_OK) == 0;
  const std::string installedDir = Canonical(VINTOK_INSTALLED_PROGRAM_DIR);
  place.installed = !installedDir.empty() && Canonical(programDir) == installedDir;
  char working[PATH_MAX];
  if (::getcwd(working, sizeof working)) place.workingDir = WithSeparator(working);
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    place.homeDir = WithSeparator(home);
#endif
  return place;
}

}  // namespace vintok::config

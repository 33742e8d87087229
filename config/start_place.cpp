// The one platform file of the event folder: the working folder and the
// installation's program folder. What the disk tells (the program's folder,
// the user's files) comes through the file system.
#include <string>
#include <vector>

#include "config/config_loader.h"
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

// The Debian package's programs lie in the install prefix's bin folder.
bool InInstalledProgramFolder(const std::string& programDir) {
  const std::string installedDir = Canonical(VINTOK_INSTALLED_PROGRAM_DIR);
  return !installedDir.empty() && Canonical(programDir) == installedDir;
}

std::string WorkingFolder() {
  char working[PATH_MAX];
  return ::getcwd(working, sizeof working) ? WithSeparator(working) : std::string();
}
#else
bool InInstalledProgramFolder(const std::string&) { return false; }
std::string WorkingFolder() { return {}; }
#endif

}  // namespace

StartPlace ThisStartPlace(disk::FileSystem& files, const std::string& programDir,
                          const std::vector<std::string>& arguments) {
  StartPlace place;
  place.programDir = programDir;
  for (const std::string& argument : arguments)
    if (argument == kMenuArgument) place.fromMenu = true;
  place.programDirWritable = files.TakesNewFiles(programDir);
  place.eventFileBeside = files.Kind(programDir + kIniFileName) == disk::FileKind::Regular;
  place.installed =
      files.Kind(programDir + std::string(kInstalledMarker)) == disk::FileKind::Regular ||
      InInstalledProgramFolder(programDir);
  place.workingDir = WorkingFolder();
  place.userFilesDir = files.UserFilesFolder();
  return place;
}

}  // namespace vintok::config

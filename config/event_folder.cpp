#include "config/event_folder.h"

#include "config/config_loader.h"
#include "edition/edition_rules.h"

namespace vintok::config {

EventFolder ChooseEventFolder(const StartPlace& place, Edition edition) {
  // A folder that takes no new files still serves when the organiser put the
  // event file there (and the output files with it, writable for the user).
  if (!place.installed && (place.programDirWritable || place.eventFileBeside))
    return {EventFolderKind::Program, place.programDir};
  const char separator = place.programDir.empty() ? '/' : place.programDir.back();
  const std::string menuFolder =
      place.userFilesDir.empty() ? std::string()
                                 : place.userFilesDir + RulesOf(edition).menuFolderName + separator;
  if (place.fromMenu && !menuFolder.empty()) return {EventFolderKind::Menu, menuFolder};
  if (!place.workingDir.empty()) return {EventFolderKind::Working, place.workingDir};
  if (!menuFolder.empty()) return {EventFolderKind::Menu, menuFolder};
  // Nowhere else to go: the files' errors will name the program's folder.
  return {EventFolderKind::Program, place.programDir};
}

std::string SampleEventFile(const std::string& programDir) {
  const char separator = programDir.empty() ? '/' : programDir.back();
  std::string path = programDir + ".." + separator + "share" + separator + "vintok32" + separator;
  return path + kIniFileName;
}

std::error_code PrepareEventFolder(disk::FileSystem& files, const EventFolder& folder,
                                   const std::string& sampleEventFile) {
  if (folder.kind != EventFolderKind::Menu || folder.path.empty()) return {};
  // The folder itself, without the separator at its end that Windows' stat refuses.
  const std::string path = folder.path.substr(0, folder.path.size() - 1);
  const disk::FileKind kind = files.Kind(path);
  if (kind == disk::FileKind::Folder) return {};
  if (kind != disk::FileKind::Missing) return std::make_error_code(std::errc::not_a_directory);
  if (std::error_code error = files.CreateFolders(path)) return error;
  std::string sample;
  if (std::error_code error =
          disk::ReadWholeFile(files, sampleEventFile, sample, kMaxEventFileBytes))
    return error;
  return disk::ReplaceWholeFile(files, folder.path + kIniFileName, sample);
}

std::string TitleWithFolder(std::string_view title, const EventFolder& folder) {
  std::string shown(title);
  if (folder.kind == EventFolderKind::Program) return shown;
  std::string_view path = folder.path;
  if (path.size() > 1) path.remove_suffix(1);  // the separator at its end
  return shown.append(" - ").append(path);
}

}  // namespace vintok::config

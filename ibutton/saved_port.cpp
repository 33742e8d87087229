#include "ibutton/saved_port.h"

namespace vintok::ibutton {
namespace {

constexpr std::string_view kFolderName = "vintok32";
constexpr std::string_view kFileName = "port";
// A setting is a line; anything longer is not one of ours.
constexpr uint64_t kMaxFileBytes = 4096;

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::string SavedPortPath(std::string_view xdgConfigHome, std::string_view home) {
  std::string config;
  if (xdgConfigHome.starts_with('/'))
    config = std::string(xdgConfigHome);
  else if (!home.empty())
    config = std::string(home) + "/.config";
  else
    return {};
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/" + std::string(kFolderName) + "/" + std::string(kFileName);
}

std::optional<std::string> LoadSavedPort(disk::FileSystem& files, const std::string& path,
                                         std::error_code& error) {
  error.clear();
  if (path.empty() || files.Kind(path) == disk::FileKind::Missing) return std::nullopt;
  std::string contents;
  error = disk::ReadWholeFile(files, path, contents, kMaxFileBytes);
  if (error) return std::nullopt;
  const size_t end = contents.find_first_of("\r\n");
  std::string setting = contents.substr(0, end);
  while (!setting.empty() && (setting.back() == ' ' || setting.back() == '\t')) setting.pop_back();
  if (setting.empty()) return std::nullopt;
  return setting;
}

std::error_code SavePort(disk::FileSystem& files, const std::string& path,
                         std::string_view setting) {
  if (const std::error_code error = files.CreateFolders(FolderOf(path))) return error;
  return disk::ReplaceFileAtomically(files, path, std::string(setting) + "\n");
}

}  // namespace vintok::ibutton

#pragma once

// The port a user chose with vintok-port, kept in their own configuration:
// on Linux the counterpart of the vendor driver's default-port setting on
// Windows. The file is XDG_CONFIG_HOME/vintok32/port (~/.config/vintok32/port
// when XDG_CONFIG_HOME is unset, empty or not an absolute path), one line:
// the port setting as ONEWIRE_DEFAULT_PORT takes it.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "disk/file_system.h"

namespace vintok::ibutton {

// The saved port's file for these values of XDG_CONFIG_HOME and HOME; empty
// when neither names a folder.
std::string SavedPortPath(std::string_view xdgConfigHome, std::string_view home);

// The saved setting; nullopt when nothing is saved (no file, or an empty
// one) or the file cannot be read, `error` then saying why.
std::optional<std::string> LoadSavedPort(disk::FileSystem& files, const std::string& path,
                                         std::error_code& error);

// Saves `setting` in place of any earlier one (a reader starting meanwhile
// sees the old setting or the new one), creating the folder when missing.
std::error_code SavePort(disk::FileSystem& files, const std::string& path,
                         std::string_view setting);

}  // namespace vintok::ibutton

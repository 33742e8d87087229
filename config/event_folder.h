#pragma once

// Where a program keeps vintok.ini, the run log, the export file and the
// readout archive: beside itself when it is not an installed program and its
// folder holds the event file or takes new files (the unpacked zip, a build
// tree, a shared folder an organiser prepared), else in an event folder: the
// folder it was started in from a terminal, or the edition's folder in the
// user's files (~/vintok, Documents\vintok) when the desktop menu started it
// or Windows did. An installed program never writes beside itself.

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk/file_system.h"
#include "edition/edition.h"

namespace vintok::config {

// The argument the desktop menu's entries start the installed programs with.
inline constexpr std::string_view kMenuArgument = "--menu";

// The file that the Windows installer puts beside each program it installs;
// the program then counts as installed, wherever its folder is.
inline constexpr std::string_view kInstalledMarker = VINTOK_INSTALLED_MARKER;

// What the choice of the folder depends on. Every folder ends in a path
// separator.
struct StartPlace {
  std::string programDir;           // the folder of the program file
  bool programDirWritable = false;  // the user may create files there
  bool eventFileBeside = false;     // programDir holds vintok.ini
  bool installed = false;           // programDir is where an installation puts programs
  bool fromMenu = false;            // started with kMenuArgument
  std::string workingDir;           // empty when it cannot be told
  std::string userFilesDir;         // $HOME, or Documents on Windows; empty when unknown
};

enum class EventFolderKind {
  Program,  // beside the program, as on Windows
  Working,  // the folder the program was started in
  Menu,     // the edition's folder in the user's files
};

struct EventFolder {
  EventFolderKind kind = EventFolderKind::Program;
  std::string path;  // ends in a path separator
};

EventFolder ChooseEventFolder(const StartPlace& place, Edition edition);

// The start place of this process, from the program's folder (ending in a
// separator), its arguments, the working folder, and what `files` tells of
// the program's folder and the user's files. A program counts as installed
// when kInstalledMarker lies beside it, or when its folder is the
// installation's program folder this build was configured for (/usr/bin for
// the Debian package). Windows starts a program in whatever folder its
// shortcut or the Explorer gives, so there the working folder is not told.
StartPlace ThisStartPlace(disk::FileSystem& files, const std::string& programDir,
                          const std::vector<std::string>& arguments);

// Where the installation keeps the sample event file, seen from the program's
// folder: <prefix>/share/vintok32/vintok.ini beside <prefix>/bin.
std::string SampleEventFile(const std::string& programDir);

// The first start from the menu creates the menu folder and copies the sample
// event file into it as vintok.ini. Nothing happens for the other kinds or
// when the folder is there already. A missing sample leaves the folder
// without an event file, which the program then writes with its defaults.
std::error_code PrepareEventFolder(disk::FileSystem& files, const EventFolder& folder,
                                   const std::string& sampleEventFile);

// The window's title, with the folder in use after it when that is not the
// program's own: "KESTRIX - /home/ana/vintok", "KESTRIX - C:\Users\ana\Documents\vintok".
std::string TitleWithFolder(std::string_view title, const EventFolder& folder);

}  // namespace vintok::config

#include "readout/append_file.h"

#include <algorithm>
#include <stdexcept>

#include "readout/append_marker.h"

namespace vintok::readout {

using disk::DiskError;
using disk::File;
using disk::FileKind;
using disk::FileSystem;
using disk::OpenMode;

namespace {

// A marker is the block plus a few lines; anything longer is not one.
constexpr uint64_t kMaxMarkerBytes = uint64_t{64} << 20;
// How often a waiting append asks for the lock again.
constexpr std::chrono::milliseconds kLockRetry{20};
// Evidence names tried before giving up: ".pending.1.kept" and up.
constexpr int kMaxKeptMarkers = 1000;

[[noreturn]] void ThrowWriteError(const std::string& path, const std::error_code& error) {
  throw std::runtime_error("Unable to write to " + path + ": " + error.message());
}

std::string MarkerPath(const std::string& path) { return path + ".pending"; }

// Whether the file at `path` is still `file`: another program may have
// removed or replaced it while this one waited for the lock. When that
// cannot be told, it is taken to be.
bool StillAtPath(FileSystem& fileSystem, const std::string& path, File& file) {
  disk::FileIdentity held, atPath;
  if (file.Identity(held)) return true;
  std::error_code error;
  std::unique_ptr<File> other = fileSystem.Open(path, OpenMode::Read, error);
  if (!other) return error != std::errc::no_such_file_or_directory;
  const bool same = other->Identity(atPath) || held == atPath;
  other->Close();
  return same;
}

// Opens the file at `path` and takes its lock, waiting up to `wait` for
// another writer. A file system without locks is written without one.
std::unique_ptr<File> OpenLocked(FileSystem& fileSystem, clock::Clock& clock,
                                 const std::string& path, OpenMode mode,
                                 std::chrono::milliseconds wait, std::error_code& error) {
  const clock::SteadyTime deadline = clock.Now() + wait;
  for (;;) {
    std::unique_ptr<File> file = fileSystem.Open(path, mode, error);
    if (!file) return nullptr;
    while ((error = file->TryLock()) == DiskError::LockedByAnother) {
      if (clock.Now() >= deadline) {
        file->Close();
        return nullptr;
      }
      clock.Pause(kLockRetry);
    }
    if (StillAtPath(fileSystem, path, *file)) {
      error.clear();
      return file;
    }
    file->Close();
    if (clock.Now() >= deadline) {
      error = DiskError::LockedByAnother;
      return nullptr;
    }
  }
}

// Removes the marker of an append that is over.
void RetireMarker(FileSystem& fileSystem, const std::string& path) {
  if (!fileSystem.Remove(MarkerPath(path))) fileSystem.SyncFolder(path);
}

// Renames a marker that proves nothing to the first free
// "<path>.pending.<n>.kept", and says so.
std::string KeepMarkerAside(FileSystem& fileSystem, const std::string& path,
                            const std::string& why) {
  const std::string marker = MarkerPath(path);
  std::error_code error = std::make_error_code(std::errc::file_exists);
  for (int n = 1; n <= kMaxKeptMarkers && error == std::errc::file_exists; ++n) {
    const std::string kept = marker + "." + std::to_string(n) + ".kept";
    if (fileSystem.Kind(kept) != FileKind::Missing) continue;
    error = fileSystem.Rename(marker, kept);
    if (!error) {
      fileSystem.SyncFolder(path);
      return path + " was left as it is: " + marker + " " + why + "; it is kept as " + kept;
    }
  }
  return path + " was left as it is: " + marker + " " + why + " and cannot be moved aside (" +
         error.message() + "); " + path +
         " is written without protection against an interrupted write";
}

struct Recovery {
  std::error_code cutFailed;  // the unfinished block is still there
  std::optional<std::string> notice;
};

// What the marker beside the file `file` at `path` says about its end.
struct MarkerVerdict {
  enum Kind {
    None,        // no marker
    NotAFile,    // a folder or the like in the marker's place
    Torn,        // the marker's own write was cut short: the block's had not begun
    Foreign,     // not a marker of this program
    NoMatch,     // a marker that proves nothing about this file
    Unfinished,  // the file ends inside the marker's block, from `before` on
    Done,        // the block landed whole, or none of it did
  } kind = None;
  uint64_t before = 0;
};

MarkerVerdict JudgeMarker(FileSystem& fileSystem, const std::string& path, File& file) {
  const std::string markerPath = MarkerPath(path);
  const FileKind kind = fileSystem.Kind(markerPath);
  if (kind == FileKind::Missing) return {};
  if (kind != FileKind::Regular) return {MarkerVerdict::NotAFile};

  std::string text;
  AppendMarker marker;
  MarkerState state = MarkerState::Foreign;
  if (!disk::ReadWholeFile(fileSystem, markerPath, text, kMaxMarkerBytes))
    state = ParseMarker(text, marker);
  if (state == MarkerState::Torn) return {MarkerVerdict::Torn};
  if (state == MarkerState::Foreign) return {MarkerVerdict::Foreign};

  disk::FileIdentity identity;
  uint64_t size = 0;
  if (file.Identity(identity) || identity != marker.file || file.Size(size) || size < marker.before)
    return {MarkerVerdict::NoMatch};
  // What follows `before` must be the block or a beginning of it: nothing
  // else was written while the marker was down, since its append held the
  // lock.
  std::string tail;
  if (size - marker.before > marker.block.size() ||
      file.ReadAt(marker.before, marker.block.size(), tail) ||
      marker.block.compare(0, tail.size(), tail) != 0)
    return {MarkerVerdict::NoMatch};
  if (tail.size() < marker.block.size() && !tail.empty())
    return {MarkerVerdict::Unfinished, marker.before};
  return {MarkerVerdict::Done};
}

// Recovers the file `file` at `path`, whose lock this process holds.
Recovery RecoverLocked(FileSystem& fileSystem, const std::string& path, File& file) {
  const MarkerVerdict verdict = JudgeMarker(fileSystem, path, file);
  switch (verdict.kind) {
    case MarkerVerdict::None:
      return {};
    case MarkerVerdict::NotAFile:
      return {{}, KeepMarkerAside(fileSystem, path, "is not a file")};
    case MarkerVerdict::Foreign:
      return {{}, KeepMarkerAside(fileSystem, path, "is not a marker of this program")};
    case MarkerVerdict::NoMatch:
      return {{}, KeepMarkerAside(fileSystem, path, "does not match it")};
    case MarkerVerdict::Unfinished: {
      // Those bytes are the unfinished append's.
      std::error_code error = file.Truncate(verdict.before);
      if (!error) error = file.Sync();
      if (error) return {error, {}};  // the marker stays for the next attempt
      break;
    }
    case MarkerVerdict::Torn:
    case MarkerVerdict::Done:
      break;
  }
  RetireMarker(fileSystem, path);
  return {};
}

// Puts the marker of the append down and onto the disk. False when it
// cannot be written: the append goes on without it.
bool WriteMarker(FileSystem& fileSystem, const std::string& path, const AppendMarker& marker) {
  std::error_code error;
  std::unique_ptr<File> file = fileSystem.Open(MarkerPath(path), OpenMode::CreateNew, error);
  if (!file) return false;
  error = file->Write(MarkerText(marker));
  if (!error) error = file->Sync();
  const std::error_code closeError = file->Close();
  if (error || closeError) {
    fileSystem.Remove(MarkerPath(path));  // the one just created, under the lock
    return false;
  }
  return true;
}

// After the file's close failed, which let go of its lock: takes the lock
// again (waiting as long as the append did) and cuts `text` off only when it
// is still the last thing in the file from `before` on, so that no other
// writer's bytes can go with it.
void CutBackAfterClose(FileSystem& fileSystem, clock::Clock& clock, const std::string& path,
                       const disk::FileIdentity& identity, uint64_t before, const std::string& text,
                       std::chrono::milliseconds writerWait) {
  std::error_code error;
  std::unique_ptr<File> file =
      OpenLocked(fileSystem, clock, path, OpenMode::Append, writerWait, error);
  if (!file) return;
  disk::FileIdentity now;
  uint64_t size = 0;
  std::string tail;
  if (!file->Identity(now) && now == identity && !file->Size(size) &&
      size == before + text.size() && !file->ReadAt(before, text.size(), tail) && tail == text &&
      !file->Truncate(before))
    file->Sync();
  file->Close();
}

}  // namespace

std::optional<std::string> RecoverInterruptedAppend(FileSystem& fileSystem, clock::Clock& clock,
                                                    const std::string& path,
                                                    std::chrono::milliseconds writerWait) {
  if (fileSystem.Kind(MarkerPath(path)) == FileKind::Missing) return std::nullopt;
  // A missing file is not created for this: the next append will, and
  // recovers under its lock then.
  std::error_code error;
  std::unique_ptr<File> file =
      OpenLocked(fileSystem, clock, path, OpenMode::Append, writerWait, error);
  if (!file) return std::nullopt;
  Recovery recovery = RecoverLocked(fileSystem, path, *file);
  file->Close();
  return recovery.notice;
}

std::optional<std::string> AppendBlock(FileSystem& fileSystem, clock::Clock& clock,
                                       const std::string& path, std::string_view headerIfNew,
                                       std::string_view block,
                                       std::chrono::milliseconds writerWait) {
  // Opened, or created, and locked before anything is looked at, so that the
  // length and the marker are this append's alone until it is over.
  std::error_code error;
  std::unique_ptr<File> file =
      OpenLocked(fileSystem, clock, path, OpenMode::AppendOrCreate, writerWait, error);
  if (!file) ThrowWriteError(path, error);
  const Recovery recovery = RecoverLocked(fileSystem, path, *file);
  if (recovery.cutFailed) ThrowWriteError(path, recovery.cutFailed);

  AppendMarker marker;
  error = file->Size(marker.before);
  if (error) ThrowWriteError(path, error);
  // An empty file is one whose first block never landed: it still needs its
  // header.
  if (marker.before == 0) marker.block.append(headerIfNew);
  marker.block.append(block);

  // The marker goes down before the file grows, so that a kill at any moment
  // after this leaves something to recover from. A file that cannot tell
  // which file it is gets none: a marker must name its file.
  const bool withMarker = !file->Identity(marker.file) && WriteMarker(fileSystem, path, marker);
  // The folder holds the marker's name and, for a new file, the file's.
  if (withMarker || marker.before == 0) fileSystem.SyncFolder(path);

  error = file->Write(marker.block);
  if (!error) error = file->Sync();
  if (error) {
    // Roll back; the first failure is the one the operator sees. The lock
    // is still held, so only this append's bytes go.
    const bool cut = !file->Truncate(marker.before) && !file->Sync();
    if (withMarker && cut) RetireMarker(fileSystem, path);
    file->Close();
    ThrowWriteError(path, error);
  }
  if (withMarker) RetireMarker(fileSystem, path);
  error = file->Close();
  if (error) {
    CutBackAfterClose(fileSystem, clock, path, marker.file, marker.before, marker.block,
                      writerWait);
    ThrowWriteError(path, error);
  }
  return recovery.notice;
}

std::error_code ReadSettled(FileSystem& fileSystem, clock::Clock& clock, const std::string& path,
                            uint64_t from, size_t maxBytes, SettledBytes& settled,
                            std::chrono::milliseconds writerWait) {
  settled = {};
  std::error_code error;
  std::unique_ptr<File> file =
      OpenLocked(fileSystem, clock, path, OpenMode::Read, writerWait, error);
  if (!file) return error;
  const MarkerVerdict verdict = JudgeMarker(fileSystem, path, *file);
  if (!(error = file->Identity(settled.file)) && !(error = file->Size(settled.end))) {
    if (verdict.kind == MarkerVerdict::Unfinished) settled.end = verdict.before;
    if (from < settled.end)
      error =
          file->ReadAt(from, static_cast<size_t>(std::min<uint64_t>(settled.end - from, maxBytes)),
                       settled.bytes);
  }
  file->Close();
  return error;
}

}  // namespace vintok::readout

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "disk/file_system.h"

namespace vintok::readout {

// How long an append waits for another program (a second copy of this one)
// that is writing the same file, before it gives up.
inline constexpr std::chrono::milliseconds kWriterWait{5000};

// Appends `block` to the file at `path` whole or not at all. A file that does
// not exist yet is created and gets `headerIfNew` before the block, and so
// does an existing empty file. The text goes out in one write and is flushed
// to the disk before this returns. On any failure the file is cut back to the
// length it had before (a file created here stays, empty), then
// std::runtime_error "Unable to write to <path>: <the system's reason>" is
// thrown. The file is never cut below its earlier length.
//
// One writer at a time: the append holds an exclusive lock on the file from
// before it reads the file's length until its bytes are flushed or cut back.
// When another program holds the lock for longer than `writerWait` on
// `clock` (asking again after each short pause), nothing is written and the reason is "Another
// program is writing this file".
//
// While the block is being written, a marker file beside it (path +
// ".pending", see AppendMarker) records which file this is, its length before
// and the block itself. A process killed in the middle of the write (the
// kernel may cut a write short at a page boundary) leaves the marker; the
// next append, or RecoverInterruptedAppend at start-up, cuts the unfinished
// block off. A folder that takes no new files costs only that protection: the
// block is appended without a marker.
//
// Returns what the operator must be told besides (see
// RecoverInterruptedAppend), or nothing.
[[nodiscard]] std::optional<std::string> AppendBlock(
    disk::FileSystem& fileSystem, clock::Clock& clock, const std::string& path,
    std::string_view headerIfNew, std::string_view block,
    std::chrono::milliseconds writerWait = kWriterWait);

// Cuts off a block whose append was interrupted (see AppendBlock), under the
// file's lock, and removes its marker. Only bytes that are provably the
// unfinished block are cut: the file is the one the marker names, it is at
// least as long as before the append, and what follows is a proper start of
// the marker's block. A block that landed whole is kept.
//
// A marker that proves nothing of the kind (another file, other bytes, a
// shorter file, a marker that is not this program's, or a folder) leaves the
// file as it is; the marker is renamed to path + ".pending.<n>.kept" as
// evidence, and the returned text tells the operator so, naming the file.
// Nothing is returned when there is nothing to tell. A file that is missing,
// cannot be opened or is being written by another program keeps its marker
// for the next attempt; failures are left for the next append to report.
[[nodiscard]] std::optional<std::string> RecoverInterruptedAppend(
    disk::FileSystem& fileSystem, clock::Clock& clock, const std::string& path,
    std::chrono::milliseconds writerWait = kWriterWait);

// What ReadSettled found: which file stands at the path, how far it is
// settled and the bytes asked for.
struct SettledBytes {
  disk::FileIdentity file;
  uint64_t end = 0;   // no append can cut the file below this length
  std::string bytes;  // from the offset asked for, up to `end` at most
};

// Reads up to `maxBytes` of the file at `path` from `from` on, as far as no
// append can still cut them back: for a program that follows a file others
// append to. It takes the file's lock as an append does (waiting up to
// `writerWait` for one under way, DiskError::LockedByAnother after that), so
// it never sees an append's bytes before they are flushed, and stops where a
// killed append's marker proves that the file ends inside its block, which
// the next append or start-up cuts off. The file and its marker are left as
// they are. Errors as File's; no_such_file_or_directory for a missing file.
std::error_code ReadSettled(disk::FileSystem& fileSystem, clock::Clock& clock,
                            const std::string& path, uint64_t from, size_t maxBytes,
                            SettledBytes& settled, std::chrono::milliseconds writerWait);

}  // namespace vintok::readout

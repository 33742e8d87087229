#pragma once

#include <string>
#include <string_view>

#include "disk/file_system.h"

namespace vintok::results {

// Appends `block` to the file at `path` whole or not at all. A file that does
// not exist yet is created and gets `headerIfNew` before the block, and so
// does an existing empty file. The text
// goes out in one write and is flushed to the disk before this returns. On any
// failure an existing file is cut back to the length it had before and a file
// created here is removed, then std::runtime_error
// "Unable to write to <path>: <the system's reason>" is thrown. An existing
// file is never cut below its earlier length.
//
// While the block is being written, a marker file beside it (path +
// ".pending") records the lengths before and after. A process killed in the
// middle of the write (the kernel may cut a write short at a page boundary
// when the process is killed) leaves the marker; the next append, or
// RecoverInterruptedAppend at start-up, cuts the unfinished block off.
void AppendBlock(disk::FileSystem& fileSystem, const std::string& path,
                 std::string_view headerIfNew, std::string_view block);

// Cuts off a block whose append was interrupted (see AppendBlock) and removes
// its marker. A block that landed whole is kept. Does nothing when there is
// no marker; failures are left for the next append to report. A file that
// exists but cannot be opened keeps its marker for the next attempt.
void RecoverInterruptedAppend(disk::FileSystem& fileSystem, const std::string& path);

}  // namespace vintok::results

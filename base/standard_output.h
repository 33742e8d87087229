#pragma once

// The command-line tools write the same bytes to standard output and
// standard error on every platform, so that what one redirects into a file
// is the same file: Windows' C library would write each "\n" as "\r\n".

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace vintok::base {

// Called first thing in a tool's main, before anything is written.
inline void KeepOutputBytes() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace vintok::base

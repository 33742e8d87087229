#pragma once

// What the board asks of the computer's network: its addresses, and the
// reason a name lookup failed. Windows and POSIX systems answer these
// differently; nothing else in the board knows which one runs.

#include <string>
#include <vector>

namespace vintok::board {

// The addresses a browser on the network can use to reach a board that
// serves at `host`: every address of this computer that is up when it
// serves on all of them ("0.0.0.0", IPv4 only; "::", IPv6 too, each in
// brackets, link-local ones left out), else `host` itself. "localhost" when
// the computer cannot list its addresses.
std::vector<std::string> HostsToOpen(const std::string& host);

// The reason getaddrinfo gave with `code`, in the same words on every
// platform.
std::string LookupFailure(int code);

}  // namespace vintok::board

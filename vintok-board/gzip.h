#pragma once

// Compression of the board's answers for clients that take it: a phone on a
// finish area's Wi-Fi gets a tenth of the bytes.

#include <optional>
#include <string>
#include <string_view>

namespace vintok::board {

// Whether an Accept-Encoding header's value takes gzip ("gzip", "x-gzip" or
// "*" without q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

// `bytes` as a gzip stream; none when zlib fails.
std::optional<std::string> Gzip(std::string_view bytes);

}  // namespace vintok::board

#include "vintok-board/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace vintok::board {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameWord(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// "q=0", "q=0.0", "q=0.000": the client refuses the coding.
bool Refused(std::string_view parameters) {
  for (size_t at = 0; at != std::string_view::npos;) {
    const size_t next = parameters.find(';', at);
    const std::string_view parameter = Trimmed(parameters.substr(at, next - at));
    at = next == std::string_view::npos ? next : next + 1;
    if (parameter.size() < 2 || !SameWord(parameter.substr(0, 2), "q=")) continue;
    const std::string_view value = parameter.substr(2);
    return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
  }
  return false;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  for (size_t at = 0; at != std::string_view::npos;) {
    const size_t next = acceptEncoding.find(',', at);
    const std::string_view item = acceptEncoding.substr(at, next - at);
    at = next == std::string_view::npos ? next : next + 1;
    const size_t semicolon = item.find(';');
    const std::string_view coding = Trimmed(item.substr(0, semicolon));
    if (!SameWord(coding, "gzip") && !SameWord(coding, "x-gzip") && coding != "*") continue;
    if (!Refused(semicolon == std::string_view::npos ? "" : item.substr(semicolon + 1)))
      return true;
  }
  return false;
}

std::optional<std::string> Gzip(std::string_view bytes) {
  z_stream stream{};
  // 15 bits of window, +16 for the gzip wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return std::nullopt;
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (done != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace vintok::board

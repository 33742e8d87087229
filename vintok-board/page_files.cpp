#include "vintok-board/page_files.h"

#include <stdexcept>
#include <vector>

#include "base/embedded_file.h"

namespace vintok::board {

// The files of page/ as the build takes them in (vintok_embed_files).
std::span<const EmbeddedFile> PageSources();

namespace {

// What the browser is told each file is, by its ending; every file is UTF-8.
std::string_view ContentType(std::string_view name) {
  struct Kind {
    std::string_view ending;
    std::string_view contentType;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
  };
  for (const Kind& kind : kKinds)
    if (name.ends_with(kind.ending)) return kind.contentType;
  throw std::logic_error("vintok-board/page/" + std::string(name) + ": no content type");
}

}  // namespace

std::span<const PageFile> PageFiles() {
  static const std::vector<PageFile> files = [] {
    std::vector<PageFile> made;
    for (const EmbeddedFile& file : PageSources()) {
      const std::string path = file.name == "index.html" ? "/" : "/" + std::string(file.name);
      made.push_back({path, ContentType(file.name), file.bytes});
    }
    return made;
  }();
  return files;
}

}  // namespace vintok::board

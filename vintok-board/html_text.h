#pragma once

// Text put into the board's HTML pages.

#include <string>

namespace vintok::board {

// `text` with the characters HTML gives a meaning escaped.
inline std::string HtmlText(const std::string& text) {
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

}  // namespace vintok::board

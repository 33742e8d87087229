#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace vintok::ibutton {

// The latest problem of a hardware backend in words (the port busy, an
// adapter that does not answer, ...), told once when it first occurs: to
// `report` when one is given, else as a line on stderr after `prefix`. The
// program has no window for such texts; an operator starting it from a
// terminal sees them.
class ProblemNote {
 public:
  ProblemNote(std::string prefix, std::function<void(const std::string&)> report)
      : prefix_(std::move(prefix)), report_(std::move(report)) {}

  // A new text is told; the same text again is not. Empty: the problem is
  // over, and the next one is told even when it is the same as before.
  void Set(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    if (text_.empty()) return;
    if (report_)
      report_(text_);
    else
      std::fprintf(stderr, "%s%s\n", prefix_.c_str(), text_.c_str());
  }

  const std::string& Text() const { return text_; }

  // A notice that is no problem (which adapter was taken): told every time,
  // the same way, and not kept.
  void Tell(const std::string& text) const {
    if (report_)
      report_(text);
    else
      std::fprintf(stderr, "%s%s\n", prefix_.c_str(), text.c_str());
  }

 private:
  std::string prefix_;
  std::function<void(const std::string&)> report_;
  std::string text_;
};

}  // namespace vintok::ibutton

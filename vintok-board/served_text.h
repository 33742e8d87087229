#pragma once

// A text the board serves, made at its first use and kept, with its
// gzip-packed copy made at the first ask for it: a large text costs nothing
// until a client wants it, and each is made and packed once however many
// clients ask. Safe to ask from several threads.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vintok::board {

class ServedText {
 public:
  // A ready text stands for itself. Copies share the text and its packed copy.
  ServedText(std::string text = {});  // NOLINT(google-explicit-constructor)
  ServedText(const char* text) : ServedText(std::string(text)) {}  // NOLINT
  static ServedText MadeAtFirstUse(std::function<std::string()> make);

  const std::string& Text() const;
  // Text() as a gzip stream; empty when zlib fails.
  const std::string& Packed() const;

 private:
  struct State {
    std::once_flag made, packed;
    std::function<std::string()> make;
    std::string text, packedText;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vintok::board

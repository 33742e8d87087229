#include "vintok-board/served_text.h"

#include "vintok-board/gzip.h"

namespace vintok::board {

ServedText::ServedText(std::string text) : state_(std::make_shared<State>()) {
  state_->text = std::move(text);
}

ServedText ServedText::MadeAtFirstUse(std::function<std::string()> make) {
  ServedText served;
  served.state_->make = std::move(make);
  return served;
}

const std::string& ServedText::Text() const {
  std::call_once(state_->made, [this] {
    if (state_->make) state_->text = state_->make();
    state_->make = nullptr;  // what it held is not needed again
  });
  return state_->text;
}

const std::string& ServedText::Packed() const {
  std::call_once(state_->packed,
                 [this] { state_->packedText = Gzip(Text()).value_or(std::string()); });
  return state_->packedText;
}

}  // namespace vintok::board

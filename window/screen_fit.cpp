#include "window/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vintok::window {

QPoint PlaceInside(const QRect& frame, const QRect& available) {
  // The right and bottom edges first, then the left and top ones, so that
  // the top-left corner wins when the frame is larger than the area.
  const int x = std::max(std::min(frame.x(), available.x() + available.width() - frame.width()),
                         available.x());
  const int y = std::max(std::min(frame.y(), available.y() + available.height() - frame.height()),
                         available.y());
  return {x, y};
}

void KeepOnScreen(QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QPoint place = PlaceInside(frame, screen->availableGeometry());
  // move() places a top-level window's frame, as frameGeometry() reports it.
  if (place != frame.topLeft()) window.move(place);
}

}  // namespace vintok::window

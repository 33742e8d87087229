#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace vintok::window {

// Where a window's frame goes so that it lies wholly inside a screen's
// available area (the screen without task bars and docks): where it is when
// it fits; otherwise moved, never resized, just far enough. A frame larger
// than the area keeps its top-left corner inside, so that the title bar and
// the first controls stay within reach.
QPoint PlaceInside(const QRect& frame, const QRect& available);

// Moves a top-level window onto the screen its frame's centre lies on (the
// primary screen when the centre lies on none) by PlaceInside. The window is
// designed for a place on a wide screen; a finish-tent laptop or a small VNC
// screen would otherwise show it cut off or not at all.
void KeepOnScreen(QWidget& window);

}  // namespace vintok::window

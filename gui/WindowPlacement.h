#pragma once
// The arithmetic of a window's place on the screen, apart from any window:
// each takes the rectangle of the window's frame (title bar and borders
// included) and the screen's free area, and gives where the frame's top left
// corner goes.
#include <QPoint>
#include <QRect>

namespace orv {

// Inside the free area, moved as little as it takes; a frame larger than the
// area keeps its top left corner in it.
QPoint fittedInside(const QRect& frame, const QRect& free);

// With its title bar within reach: a frame whose top is above the free area
// is lowered to the area's top edge; every other frame, and the left edge of
// any, stay as they are.
QPoint titleBarReachable(const QRect& frame, const QRect& free);

} // namespace orv

#pragma once
// The arithmetic of a window's place on the screen, apart from any window:
// each takes the rectangle of the window's frame (title bar and borders
// included) and the screen's free area, and gives where the frame's top left
// corner goes. placeOver() puts a window where centredOver() says.
#include <QPoint>
#include <QRect>

class QWidget;

namespace orv {

// Inside the free area, moved as little as it takes; a frame larger than the
// area keeps its top left corner in it.
QPoint fittedInside(const QRect& frame, const QRect& free);

// With its title bar within reach: a frame whose top is above the free area
// is lowered to the area's top edge; every other frame, and the left edge of
// any, stay as they are.
QPoint titleBarReachable(const QRect& frame, const QRect& free);

// Centred on the frame `over` of the window it opens over, then inside the
// free area as fittedInside() puts it.
QPoint centredOver(const QRect& frame, const QRect& over, const QRect& free);

// Puts `window` over the window of `over`, centred on it and inside the free
// area of that window's screen. A window not shown yet has no frame of its
// own: the frame round `over` stands for it, the same desktop decorating both.
// A window `over` that has no place yet (not shown, never moved: the window
// manager is to place it, in the middle of the screen) stands for the
// middle of its screen's free area.
void placeOver(QWidget* window, const QWidget* over);

} // namespace orv

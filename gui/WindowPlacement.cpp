/*
 * Computes where a window's frame goes on screen: placeOver() measures the window's decoration,
 * builds its frame and the rectangle to centre on, and lets centredOver() fit the result inside
 * the free area through fittedInside().
 */
#include "gui/WindowPlacement.h"

#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace orv {

namespace {

// The frame's extra width on each side of the content; all zero while the frame equals the
// geometry, as before a window is shown.
QMargins decorationOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect content = window->geometry();
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

} // namespace

QPoint fittedInside(const QRect& frame, const QRect& free)
{
    QPoint shift;
    if (frame.right() > free.right())
        shift.rx() = free.right() - frame.right();
    if (frame.bottom() > free.bottom())
        shift.ry() = free.bottom() - frame.bottom();
    if (frame.left() + shift.x() < free.left())
        shift.rx() = free.left() - frame.left();
    if (frame.top() + shift.y() < free.top())
        shift.ry() = free.top() - frame.top();
    return frame.topLeft() + shift;
}

QPoint titleBarReachable(const QRect& frame, const QRect& free)
{
    QPoint to = frame.topLeft();
    if (frame.top() < free.top())
        to.setY(free.top());
    return to;
}

QPoint centredOver(const QRect& frame, const QRect& over, const QRect& free)
{
    QRect centred = frame;
    centred.moveCenter(over.center());
    return free.isValid() ? fittedInside(centred, free) : centred.topLeft();
}

void placeOver(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    const QWidget* host = over->window();
    QMargins margins = decorationOf(window);
    if (margins.isNull())
        margins = decorationOf(host);
    const QRect frame(window->frameGeometry().topLeft(), window->size().grownBy(margins));
    const QScreen* screen = host->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // Otherwise the host counts as centred in the free area.
    const bool placed = host->isVisible() || host->testAttribute(Qt::WA_Moved) || !free.isValid();
    const QRect under =
        placed ? host->frameGeometry()
               : QRect(QPoint(), host->size()).translated(free.center() - QRect(QPoint(), host->size()).center());
    const QPoint to = centredOver(frame, under, free);
    // A window's position is its frame's.
    window->move(to);
}

} // namespace orv

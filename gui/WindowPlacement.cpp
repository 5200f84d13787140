#include "gui/WindowPlacement.h"

namespace orv {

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

} // namespace orv

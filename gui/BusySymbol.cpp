/*
 * Draws a small busy indicator of two arrows chasing round a ring, turning only while the widget
 * is on screen. Showing the widget starts a timer and hiding it stops it; each tick advances the
 * angle and asks for a repaint, and the paint step draws both arrows at that angle. The first
 * construction registers an accessibility factory so assistive tools report the widget as an
 * animation.
 */
#include "gui/BusySymbol.h"

#include "platform/Text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace orv {

namespace {

// At 30 degrees every 60 ms, a full turn takes 12 steps, or 720 ms.
constexpr int kStepMs = 60;
constexpr int kStepDegrees = 30;

// Assistive tools see the symbol as an animation.
QAccessibleInterface* busySymbolAccessible(const QString& className, QObject* object)
{
    // The widget's meta-object class name includes the namespace, so only this class matches; any
    // other widget falls through to the default interfaces.
    if (className == QLatin1String("orv::BusySymbol") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Animation);
    return nullptr;
}

} // namespace

BusySymbol::BusySymbol(const QString& name, QWidget* parent) : QWidget(parent)
{
    // A function-local static is initialised once, so the factory is installed once however many
    // symbols are made.
    static const bool registered = [] {
        QAccessible::installFactory(busySymbolAccessible);
        return true;
    }();
    Q_UNUSED(registered);
    setObjectName(name);
    setAccessibleName(Bi("Please wait", "Attendere"));
    setFocusPolicy(Qt::NoFocus);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle between 0 and 330.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void BusySymbol::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySymbol::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusySymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_angle);
    // The drawing uses a 16-unit square fitted to the smaller side: a 32 by 20 widget gives a side
    // of 20 and a scale of 1.25.
    p.scale(side / 16.0, side / 16.0);

    // A disabled widget takes the disabled palette's colour, and an alpha of 200 out of 255
    // softens it.
    QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    ink.setAlpha(200);
    const qreal r = 5.0;
    const QRectF ring(-r, -r, 2 * r, 2 * r);
    // Two arrows, each a 130-degree arc with its head, chasing each other.
    for (int i = 0; i < 2; ++i) {
        p.save();
        p.rotate(i * 180);
        p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, so this starts at 20 degrees and sweeps 130
        // degrees.
        p.drawArc(ring, 20 * 16, 130 * 16);
        // The head sits at the arc's start (20 degrees, counter-clockwise from
        // east) and points along the clockwise direction of travel.
        p.rotate(-20);
        QPainterPath head;
        head.moveTo(r - 3.0, 0.0);
        head.lineTo(r + 3.0, 0.0);
        head.lineTo(r, 3.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(head);
        p.restore();
    }
}

} // namespace orv

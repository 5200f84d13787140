/*
 * Draws the overlay over the application's window icon and installs the result as the new window
 * icon.
 */
#include "platform/Dock.h"

#include <QApplication>
#include <QPainter>

namespace orv {

void WindowIconDockTile::setOverlay(const QPixmap& overlay)
{
    if (overlay.isNull()) {
        restore();
        return;
    }
    // The icon is captured before the first overlay replaces it, so later overlays never stack on
    // an earlier tile.
    if (m_base.isNull())
        m_base = QApplication::windowIcon();
    // The overlay is drawn unscaled at the top left of a transparent 128 by 128 tile.
    QPixmap tile(128, 128);
    tile.fill(Qt::transparent);
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_base.isNull())
            p.drawPixmap(0, 0, m_base.pixmap(128, 128));
        p.drawPixmap(0, 0, overlay);
    }
    QApplication::setWindowIcon(QIcon(tile));
}

void WindowIconDockTile::restore()
{
    if (!m_base.isNull())
        QApplication::setWindowIcon(m_base);
}

} // namespace orv

/*
 * Attaches a panel to a window that implements the drawer host interface and keeps that host told
 * of showing, hiding and closing. The window is tracked through a QPointer, so once it is
 * destroyed the panel no longer calls its host.
 */
#include "gui/DrawerPanel.h"

namespace orv {

DrawerPanel::DrawerPanel(QWidget* parent) : QWidget(parent) {}

DrawerPanel::~DrawerPanel()
{
    if (DrawerHost* h = host())
        h->detachDrawer(this);
}

DrawerHost* DrawerPanel::host() const
{
    // The raw host pointer is used only while the guarded window pointer is still set.
    return m_hostWindow ? m_host : nullptr;
}

void DrawerPanel::ShowWithin(QWidget* mainWindow, DrawerEdge edge)
{
    auto* h = dynamic_cast<DrawerHost*>(mainWindow);
    if (!h)
        return;
    m_hostWindow = mainWindow;
    m_host = h;
    m_edge = edge;
    h->attachDrawer(this, edge);
    Show();
}

void DrawerPanel::Show()
{
    setVisible(true);
    if (DrawerHost* h = host())
        h->updateWindowSize();
}

void DrawerPanel::Hide()
{
    setVisible(false);
    if (DrawerHost* h = host())
        h->updateWindowSize();
}

void DrawerPanel::Close()
{
    m_closed = true;
    if (DrawerHost* h = host())
        h->detachDrawer(this);
    hide();
    deleteLater();
}

} // namespace orv

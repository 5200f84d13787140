#include "gui/DrawerPanel.h"

#include "gui/WindowCtrl.h"

namespace orv {

DrawerPanel::DrawerPanel(QWidget* parent) : QWidget(parent) {}

DrawerPanel::~DrawerPanel()
{
    if (WindowCtrl* w = WindowCtrl::existing())
        w->detachDrawer(this);
}

void DrawerPanel::ShowWithin(QWidget* mainWindow, int edge)
{
    auto* w = qobject_cast<WindowCtrl*>(mainWindow);
    if (!w)
        return;
    m_edge = edge;
    w->attachDrawer(this, edge);
    Show();
}

void DrawerPanel::Show()
{
    setVisible(true);
    if (WindowCtrl* w = WindowCtrl::existing())
        w->updateWindowSize();
}

void DrawerPanel::Hide()
{
    setVisible(false);
    if (WindowCtrl* w = WindowCtrl::existing())
        w->updateWindowSize();
}

void DrawerPanel::Close()
{
    m_closed = true;
    if (WindowCtrl* w = WindowCtrl::existing())
        w->detachDrawer(this);
    hide();
    deleteLater();
}

} // namespace orv

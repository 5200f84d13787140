#pragma once
// The application's tile in the dock or task bar: an overlay picture that
// shows the daemon's state, and the way back to the plain application icon.
#include <QIcon>
#include <QPixmap>

namespace orv {

class DockTile {
public:
    virtual ~DockTile() = default;
    virtual void setOverlay(const QPixmap& overlay) = 0;
    virtual void restore() = 0;
};

// On Linux the overlay is drawn over the application's window icon.
class WindowIconDockTile final : public DockTile {
public:
    void setOverlay(const QPixmap& overlay) override;
    void restore() override;
    void setBaseIcon(const QIcon& icon) { m_base = icon; }

private:
    QIcon m_base;
};

} // namespace orv

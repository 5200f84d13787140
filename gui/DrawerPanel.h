#pragma once
// A panel shown as a drawer of the main window: attached inside it at an edge
// (the bottom or the right), the window growing to hold it and shrinking back
// when it goes.
#include <QPointer>
#include <QWidget>

namespace orv {

// Where a drawer panel stands in its host; None until it is first shown.
enum class DrawerEdge { None, Bottom, Right };

// The window a drawer panel is attached to: it makes room for the panel at an
// edge and fits itself to the panels that are shown.
class DrawerHost {
public:
    virtual void attachDrawer(QWidget* panel, DrawerEdge edge) = 0;
    virtual void detachDrawer(QWidget* panel) = 0;
    virtual void updateWindowSize() = 0;

protected:
    ~DrawerHost() = default;
};

class DrawerPanel : public QWidget {
    Q_OBJECT
public:
    explicit DrawerPanel(QWidget* parent = nullptr);
    ~DrawerPanel() override;

    // Attaches the panel to the host window at the edge and shows it; showing
    // it while it is attached keeps it as it is. A window that holds no
    // drawers leaves the panel as it is.
    void ShowWithin(QWidget* mainWindow, DrawerEdge edge);
    void Show();
    void Hide();
    // Detaches the panel and ends it.
    void Close();

    // The host is going away: the panel no longer reaches it.
    void forgetHost()
    {
        m_hostWindow = nullptr;
        m_host = nullptr;
    }

    DrawerEdge edge() const { return m_edge; }
    // True once Close() has ended the panel.
    bool isClosed() const { return m_closed; }

private:
    // The host the panel is attached to, while it lives.
    DrawerHost* host() const;
    QPointer<QWidget> m_hostWindow;
    DrawerHost* m_host = nullptr;
    DrawerEdge m_edge = DrawerEdge::None;
    bool m_closed = false;
};

} // namespace orv

#pragma once
// A panel shown as a drawer of the main window: attached inside it at an edge
// (1 bottom, 2 right), the window growing to hold it and shrinking back when
// it goes.
#include <QWidget>

namespace orv {

class DrawerPanel : public QWidget {
    Q_OBJECT
public:
    enum Edge { Bottom = 1, Right = 2 };

    explicit DrawerPanel(QWidget* parent = nullptr);
    ~DrawerPanel() override;

    // Attaches the panel to the main window at the edge and shows it; showing
    // it while it is attached keeps it as it is.
    void ShowWithin(QWidget* mainWindow, int edge);
    void Show();
    void Hide();
    // Detaches the panel and ends it.
    void Close();

    int edge() const { return m_edge; }
    // True once Close() has ended the panel.
    bool isClosed() const { return m_closed; }

private:
    int m_edge = 0;
    bool m_closed = false;
};

} // namespace orv

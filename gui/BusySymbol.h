#pragma once
// The chasing arrows: a small busy symbol that turns while it is shown.
#include <QTimer>
#include <QWidget>

namespace orv {

class BusySymbol : public QWidget {
    Q_OBJECT
public:
    // `name` is the control's object name; assistive tools hear the symbol
    // as a request to wait.
    explicit BusySymbol(const QString& name, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {16, 16}; }
    // True while the arrows turn (the symbol is shown on screen).
    bool isTurning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace orv

#pragma once
// The donation window.
#include <QDialog>

namespace orv {

class WindowDonate : public QDialog {
    Q_OBJECT
public:
    explicit WindowDonate(QWidget* parent = nullptr);
};

} // namespace orv

#pragma once
// The about box, shown modally by "About Orvanta...". For now it names the
// program and its version; its pictures and links come later.
#include <QDialog>

namespace orv {

class WindowAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit WindowAboutBox(QWidget* parent = nullptr);
};

} // namespace orv

#pragma once
// The about box, shown modally by "About Orvanta...": the product's name and
// version, a credit line, the application's web site, the version of the
// engine in the support folder and the engine project's web site. Its texts
// are built afresh each time it is made.
#include <QDialog>
#include <QLabel>
#include <QPointer>

namespace orv {

// Opens a web address in the user's browser; only http and https addresses
// are opened. True when it was handed to the desktop.
bool openWebAddress(const QString& address);

// A label showing a web address that opens it when clicked: blue and
// underlined, red while the mouse button is held on it; the release opens
// the address wherever it happens.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& name, const QString& address, QWidget* parent = nullptr);

    static const QColor kBlue;
    static const QColor kRed;
    QColor textColour() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Return, Enter and Space open the address of the link that has the focus.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setTextColour(const QColor& colour);
    bool m_pressed = false;
};

class WindowAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit WindowAboutBox(QWidget* parent = nullptr);

    // The about box being shown, or nullptr.
    static WindowAboutBox* existing();

    // The two web sites the box links to.
    static const QString kApplicationSite;
    static const QString kEngineSite;

    // StaticText4's text for an engine version text ("korveld 0.2.9"), CR line break kept.
    static QString engineText(const QString& versionText);

    // Closing forgets the instance.
    void done(int result) override;

protected:
    // Return and Enter close the box, as Escape does; a link that has the
    // focus takes them first.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ---- controls ----
    QLabel* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText4 = nullptr;
    LinkLabel* StaticText5 = nullptr;
    LinkLabel* StaticText3 = nullptr;

    void StaticText1_Open();
    void StaticText4_Open();
    static QPointer<WindowAboutBox> s_instance;
};

} // namespace orv

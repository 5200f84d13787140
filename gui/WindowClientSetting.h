#pragma once
// The mail-client settings panel: a drawer below the main window, shown while
// the daemon runs, telling how to set up a mail client to collect mail
// through it. Its server address and port are worked out once, when the panel
// is created, from the main window's options or its free parameter line.
#include "core/MailClient.h"
#include "gui/DrawerPanel.h"

#include <QPointer>
#include <QString>

class QGroupBox;
class QLabel;

namespace orv {

class WindowClientSetting : public DrawerPanel {
    Q_OBJECT
public:
    // The single instance, created (and filled from the options) when none exists.
    static WindowClientSetting* instance();
    static WindowClientSetting* existing();

    // ---- the panel going and coming back with the main window, hidden and
    // shown from the menus while the daemon runs ----
    // Hides the panel, when there is one.
    static void hideWithMainWindow();
    // Shows the panel again, when there is one.
    static void showWithMainWindow();
    // Shows the panel, made when there is none, below `mainWindow` when it
    // is not attached to it yet, and as it was otherwise.
    static void openWithMainWindow(QWidget* mainWindow);

    static constexpr int kWidth = 385;
    static constexpr int kHeight = 131;
    // Space below the body, inside the drawer.
    static constexpr int kBottomMargin = 5;

private:
    WindowClientSetting();

    // ---- controls, in the order they are made ----
    QGroupBox* GroupBox1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText3 = nullptr;
    QLabel* FieldClientIndirizzo = nullptr;
    QLabel* FieldClientPorta = nullptr;
    QLabel* StaticText6 = nullptr;
    QLabel* StaticText4 = nullptr;
    QLabel* StaticText5 = nullptr;

    void buildControls();
    void openControls();
    void StaticText1_Open();
    void StaticText2_Open();
    void StaticText3_Open();
    void FieldClientIndirizzo_Open();
    void FieldClientPorta_Open();
    void StaticText6_Open();
    void StaticText4_Open();
    void StaticText5_Open();

    QWidget* m_body = nullptr;
    static QPointer<WindowClientSetting> s_instance;
};

} // namespace orv

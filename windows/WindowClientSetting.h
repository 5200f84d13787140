#pragma once
// The mail-client settings panel: a drawer below the main window, shown while
// the daemon runs, telling how to set up a mail client to collect mail
// through it. Its server address and port are worked out once, when the panel
// is created, from the main window's options or its free parameter line.
#include "windows/DrawerPanel.h"

#include <QPointer>
#include <QString>
#include <optional>

class QGroupBox;
class QLabel;

namespace orv {

// The value of a daemon option in a free parameter line, as the panel shows
// it: `option` ("-b", "-p") found as a word after a blank, or at the very
// start of the line, its value running to the next blank (empty when a blank
// or the end follows the option). std::nullopt when the line holds no such
// option. The characters are compared exactly: "-P" is not "-p".
std::optional<QString> freeLineOptionValue(const QString& line, const QString& option);

struct MailClientServer {
    QString address;
    QString port;
};

// The address and port the panel shows. With the free line on, its "-b" and
// "-p" values, each "127.0.0.1" and "2000" when the line lacks it; with it
// off, the address field (its "0.0.0.0", every address, shown as
// "127.0.0.1") and the port field as they stand.
MailClientServer mailClientServer(bool freeLineOn, const QString& freeLine, const QString& addressField,
                                  const QString& portField);

class WindowClientSetting : public DrawerPanel {
    Q_OBJECT
public:
    // The single instance, created (and filled from the options) when none exists.
    static WindowClientSetting* instance();
    static WindowClientSetting* existing();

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

    static constexpr int kWidth = 385;
    static constexpr int kHeight = 131;
    // Space below the body, inside the drawer.
    static constexpr int kBottomMargin = 5;

private:
    WindowClientSetting();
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

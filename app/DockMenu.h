#pragma once
// The dock menu: four commands offered on the application's dock icon (start or
// stop the daemon, show or hide the main window, the log, the plug-ins folder).
// The menu is built anew at every request so that its texts follow the daemon's
// state and the main window's visibility; each item carries a four-character
// command code by which the chosen command comes back to Event_ProcessCommand.
//
// The class is the same everywhere. On macOS Listen() attaches it as the dock
// menu (QMenu::setAsDockMenu) and rebuilds it each time the dock opens it;
// other desktops have no dock menu, so there nothing shows it.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <string_view>

namespace orv {

// A command code packed big-endian from the first four characters of `text`;
// a shorter text is padded with zero bytes ("Log" gives 'L','o','g',0).
constexpr quint32 fourCharCode(std::string_view text)
{
    quint32 code = 0;
    for (std::size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return code;
}

class DockMenu : public QObject {
    Q_OBJECT
public:
    explicit DockMenu(QObject* parent = nullptr);
    ~DockMenu() override;

    // Starts delivering the dock's menu requests and commands (macOS only).
    void Listen();
    bool isListening() const { return m_listening; }

    // Builds a new dock menu from the current state and keeps it as `dockmenu`;
    // the previous one is released. The listener owns the menu it returns.
    QMenu* Event_ApplicationGetDockTileMenu();

    // Carries out the command of a code. False, doing nothing, for a code that
    // is none of the four, and for every code before the first menu was built.
    bool Event_ProcessCommand(quint32 code);

    // The last menu built; null until the first request.
    QPointer<QMenu> dockmenu;

    // The item's property that holds its command code.
    static constexpr const char* kCommandProperty = "commandID";

private:
    bool m_listening = false;
    // macOS: the menu attached to the dock; its items are those of `dockmenu`.
    QMenu* m_attached = nullptr;
    void refreshAttached();
};

} // namespace orv

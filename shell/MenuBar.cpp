/*
 * Builds the application's menu bar from fixed tables. buildMenuBar1 calls addMenu once for each
 * menu. addMenu turns each ItemSpec into an action or a separator, giving it an object name, a
 * shortcut, a starting enabled state and a menu role.
 */
#include "shell/MenuBar.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace orv {

namespace {

struct ItemSpec {
    const char* name;
    const char* text; // "-": a separator
    const char* shortcut;
    // The starting enabled state of an action; separators ignore it.
    bool autoEnabled;
};

QMenu* addMenu(QMenuBar* bar, const char* name, const char* title, std::initializer_list<ItemSpec> items)
{
    QMenu* menu = bar->addMenu(QString::fromUtf8(title));
    menu->setObjectName(QString::fromLatin1(name));
    for (const ItemSpec& item : items) {
        QAction* action = nullptr;
        // The text "-" makes a separator; its shortcut and enabled fields are not used, but it
        // still gets its name.
        if (qstrcmp(item.text, "-") == 0) {
            action = menu->addSeparator();
        } else {
            action = menu->addAction(QString::fromUtf8(item.text));
            // A null shortcut leaves the action without one; text such as "Ctrl+S" is parsed by
            // QKeySequence.
            if (item.shortcut)
                action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
            action->setEnabled(item.autoEnabled);
        }
        // Separators are named too, for example UntitledMenu1, and the role test below applies to
        // them as well.
        action->setObjectName(QString::fromLatin1(item.name));
        // Only the quit and about items belong in the application menu.
        if (qstrcmp(item.name, "FileQuit") == 0)
            action->setMenuRole(QAction::QuitRole);
        else if (qstrcmp(item.name, "AppleAboutBox") == 0)
            action->setMenuRole(QAction::AboutRole);
        else
            action->setMenuRole(QAction::NoRole);
    }
    return menu;
}

} // namespace

QMenuBar* buildMenuBar1(QWidget* parent)
{
    // The bar becomes a child of parent, which then owns it; with a null parent it is unowned.
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("MenuBar1"));
    // Menus appear in call order (File, Edit, View), and items appear in list order.
    addMenu(bar, "FileMenu", "File",
            {
                {"MenuAvviaArrestaServer", "Start/Stop korveld service", "Ctrl+S", true},
                {"MenuAggiornaServer", "Check For Updates...", "Ctrl+U", false},
                {"MenuResettaOrvanta", "Reset/Uninstall Orvanta...", nullptr, false},
                {"FileQuit", "Quit", "Ctrl+Q", true},
            });
    // Every Edit item starts disabled.
    addMenu(bar, "EditMenu", "Edit",
            {
                {"EditUndo", "Undo", "Ctrl+Z", false},
                {"UntitledMenu1", "-", nullptr, false},
                {"EditCut", "Cut", "Ctrl+X", false},
                {"EditCopy", "Copy", "Ctrl+C", false},
                {"EditPaste", "Paste", "Ctrl+V", false},
                {"EditClear", "Clear", nullptr, false},
            });
    addMenu(bar, "ViewMenu", "View",
            {
                {"MenuOpzioni", "Show/Hide Extra Options", "Ctrl+T", true},
                {"MenuFinestra", "Show/Hide Window", "Ctrl+E", true},
                {"MenuResoconto", "Show Log...", "Ctrl+L", true},
                {"MenuCartellaPlugins", "Show Plug-ins Folder...", "Ctrl+P", true},
                {"UntitledMenu0", "-", nullptr, true},
                {"MenuMakeDonation", "Make donation...", "Ctrl+D", true},
                {"AppleAboutBox", "About Orvanta...", nullptr, false},
            });
    return bar;
}

} // namespace orv

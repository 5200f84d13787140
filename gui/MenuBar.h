#pragma once
// The menu bar "MenuBar1": File, Edit and View. One application-wide object
// holds one QAction per item, named by the item's name (objectName), and every
// window's visible QMenuBar is built from those same actions: on Linux each
// window carries its own menu bar, but an item's text, shortcut and enabled
// state are the application's, and a command acts the same from any of them.
//
// Commands are dispatched by item name: the handler the front window
// registered for the item first, else the one another window registered for
// it (the main window's commands act on it from every window's bar), then the
// application's; an answer of true from a window's handler ends the dispatch.
// The quit item closes the main window, whose close path writes the
// preferences and quits.
//
// Enabling is worked out again whenever one of a window's menus opens and just
// before a key shortcut is matched: auto-enabled items are enabled,
// the others disabled, then the window's own menu enabling runs. A command
// therefore runs from its shortcut only when its item is enabled at that moment.
// An item's key wins over the line keys a focused text field takes for itself
// (Ctrl+U, Ctrl+E, Ctrl+D on the X11 desktops) and leaves its text as it was;
// the Edit items' keys are the field's, which does with them what they do.
//
// The Edit items (Undo, Cut, Copy, Paste, Clear) act on the focused text field
// or view and follow it: they are worked out again when the focus, the focused
// text's selection or undo history or the clipboard changes, as well as with
// the menus. While the menu bar is worked from the keyboard it holds the
// focus; the Edit items then act on the text that had it, whose selection
// stays.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QMenuBar;
class QWidget;

namespace orv {

class MenuBar1 : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool()>;

    explicit MenuBar1(QObject* parent = nullptr);
    ~MenuBar1() override;

    // The item of that name, nullptr when the menu bar has none.
    QAction* item(const QString& name) const;
    // Every item (separators included), menu by menu, in the menus' order.
    QList<QAction*> items() const { return m_items; }
    bool isAutoEnabled(const QString& name) const { return m_autoEnabled.contains(name); }

    // A visible menu bar for a window, made of the shared items. The window
    // installs it (QMainWindow::setMenuBar, QLayout::setMenuBar).
    QMenuBar* buildFor(QWidget* window);

    // Application-level handler of an item.
    void addHandler(const QString& itemName, Handler handler);
    // What the Quit item does (the application quits through its main window).
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }
    // A window's own handler of an item; used while that window is in front.
    // Forgotten when the window is destroyed.
    void setWindowHandler(QWidget* window, const QString& itemName, Handler handler);
    // A window's menu enabling, run after the automatic enabling while that
    // window is in front. Forgotten when the window is destroyed.
    void setMenuEnabling(QWidget* window, std::function<void()> enabling);

    // Works the enabling out for the window in front: auto-enabled items on,
    // the others off, then that window's menu enabling (if it has one).
    void updateEnabling(QWidget* frontWindow);
    // The window whose menus the last enabling was worked out for.
    QWidget* frontWindow() const { return m_front; }

    // Runs the item's command as the menu would: the front window's handler,
    // else another window's, then the application's; an Edit item acts on the
    // front window's focused text. Does nothing when the item is disabled.
    void dispatch(const QString& itemName);

    // Works the Edit items out for the focused widget: Undo in a writable
    // field with something to undo, Cut with a selection in a writable field,
    // Copy with a selection (a read-only view too, never a password field),
    // Paste in a writable field while the clipboard holds text, Clear with a
    // selection in a writable field.
    void updateEditItems(QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WindowEntry {
        QPointer<QWidget> window;
        QHash<QString, Handler> handlers;
        std::function<void()> enabling;
    };
    WindowEntry* entryFor(QWidget* window, bool create);
    std::function<void()> m_quit;
    void forget(QObject* window);
    // The Edit items again, for the focus widget of the application (or of
    // the window the enabling was last worked out for).
    void refreshEditItems();
    // The widget the Edit items act on for a focus widget: while a menu bar
    // is worked from the keyboard it holds the focus, and the widget that had
    // it before is meant.
    QWidget* editFocus(QWidget* focus) const;
    void runEditCommand(const QString& itemName, QWidget* focus);
    // Hides the menus of the windows' bars that are open.
    void closeOpenMenus();
    void addItem(const char* name, const char* text, const char* shortcut, bool autoEnabled);

    QList<QAction*> m_items;
    QStringList m_autoEnabled;
    // Menus: name, title, first item index, item count.
    struct MenuSpec {
        QString name;
        QString title;
        int first;
        int count;
    };
    QList<MenuSpec> m_menus;
    QHash<QString, Handler> m_appHandlers;
    std::vector<WindowEntry> m_windows;
    QList<QPointer<QWidget>> m_barWindows;
    QHash<int, QString> m_shortcutItems; // items a shortcut can run
    QPointer<QWidget> m_front;
    // The last widget with the focus that is not a menu bar or a menu.
    QPointer<QWidget> m_lastFocus;
    // The text whose selection changes the Edit items are following.
    QPointer<QWidget> m_watched;
    QMetaObject::Connection m_selectionWatch;
    QMetaObject::Connection m_undoWatch;
};

// The main window's menu bar, built from the application's shared items.
QMenuBar* buildMenuBar1(QWidget* window);

// The six items other windows reach by name.
QAction* AppleAboutBox();
QAction* MenuMakeDonation();
QAction* MenuCartellaPlugins();
QAction* MenuResoconto();
QAction* MenuFinestra();
QAction* MenuAvviaArrestaServer();

} // namespace orv

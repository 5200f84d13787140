#include "gui/MenuBar.h"

#include "gui/AppHost.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>

namespace orv {

namespace {

const QString kQuitItem = QStringLiteral("FileQuit");
const QString kCut = QStringLiteral("EditCut");
const QString kCopy = QStringLiteral("EditCopy");
const QString kPaste = QStringLiteral("EditPaste");
const QString kClear = QStringLiteral("EditClear");
const QString kUndo = QStringLiteral("EditUndo");

bool isEditCommand(const QString& itemName)
{
    return itemName == kUndo || itemName == kCut || itemName == kCopy || itemName == kPaste || itemName == kClear;
}

bool clipboardHoldsText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

struct EditState {
    bool undo = false;
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool clear = false;
};

EditState editStateOf(QWidget* focus)
{
    EditState state;
    if (!focus || !focus->isEnabled())
        return state;
    // copyable: a selection whose text may leave the field.
    auto textState = [&state](bool selection, bool copyable, bool readOnly, bool undoable) {
        state.undo = !readOnly && undoable;
        state.copy = copyable;
        state.cut = copyable && !readOnly;
        state.paste = !readOnly && clipboardHoldsText();
        state.clear = selection && !readOnly;
    };
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        // A password's text never leaves its field (the field itself refuses).
        const bool selection = field->hasSelectedText();
        textState(selection, selection && field->echoMode() == QLineEdit::Normal, field->isReadOnly(),
                  field->isUndoAvailable());
    } else if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
        const bool selection = edit->textCursor().hasSelection();
        textState(selection, selection, edit->isReadOnly(), edit->document()->isUndoAvailable());
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        const bool selection = plain->textCursor().hasSelection();
        textState(selection, selection, plain->isReadOnly(), plain->document()->isUndoAvailable());
    }
    return state;
}

// Whether the Edit item `itemName` applies to the text in `focus` as it is
// now: a field may have been locked, or its selection dropped, since the
// menu showed the item enabled.
bool editCommandApplies(const QString& itemName, QWidget* focus)
{
    const EditState state = editStateOf(focus);
    return itemName == kUndo    ? state.undo
           : itemName == kCut   ? state.cut
           : itemName == kCopy  ? state.copy
           : itemName == kPaste ? state.paste
                                : state.clear;
}

void clearSelection(QLineEdit* field)
{
    if (field->hasSelectedText())
        field->del();
}

template <typename TextView>
void clearSelection(TextView* view)
{
    QTextCursor cursor = view->textCursor();
    cursor.removeSelectedText();
    view->setTextCursor(cursor);
}

template <typename Text>
void runOn(Text* text, const QString& itemName)
{
    if (itemName == kUndo)
        text->undo();
    else if (itemName == kCut)
        text->cut();
    else if (itemName == kCopy)
        text->copy();
    else if (itemName == kPaste)
        text->paste();
    else if (itemName == kClear)
        clearSelection(text);
}

} // namespace

MenuBar1::MenuBar1(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("MenuBar1"));
    auto menu = [this](const char* name, const char* title) {
        m_menus.append({QString::fromLatin1(name), QString::fromUtf8(title), int(m_items.size()), 0});
    };
    // The texts are fixed literals, English in both editions; "&" marks the
    // key that opens a menu or picks an item from the keyboard (Alt+F, ...).
    menu("FileMenu", "&File");
    addItem("MenuAvviaArrestaServer", "&Start/Stop korveld service", "Ctrl+S", true);
    addItem("MenuAggiornaServer", "Check For &Updates...", "Ctrl+U", false);
    addItem("MenuResettaOrvanta", "&Reset/Uninstall Orvanta...", nullptr, false);
    addItem("FileQuit", "&Quit", "Ctrl+Q", true);
    menu("EditMenu", "&Edit");
    addItem("EditUndo", "&Undo", "Ctrl+Z", false);
    addItem("UntitledMenu1", "-", nullptr, false);
    addItem("EditCut", "Cu&t", "Ctrl+X", false);
    addItem("EditCopy", "&Copy", "Ctrl+C", false);
    addItem("EditPaste", "&Paste", "Ctrl+V", false);
    addItem("EditClear", "Cle&ar", nullptr, false);
    menu("ViewMenu", "&View");
    addItem("MenuOpzioni", "Show/Hide Extra &Options", "Ctrl+T", true);
    addItem("MenuFinestra", "Show/Hide &Window", "Ctrl+E", true);
    addItem("MenuResoconto", "Show &Log...", "Ctrl+L", true);
    addItem("MenuCartellaPlugins", "Show Plug-ins &Folder...", "Ctrl+P", true);
    addItem("UntitledMenu0", "-", nullptr, true);
    addItem("MenuMakeDonation", "Make &donation...", "Ctrl+D", true);
    // Shown in the application menu where the platform has one.
    addItem("AppleAboutBox", "&About Orvanta...", nullptr, false);

    // Shortcuts are matched against the items' enabled state: bring it up to
    // date just before (see eventFilter).
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    // The Edit items follow the focus and the clipboard.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now))
                m_lastFocus = now;
            refreshEditItems();
        });
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MenuBar1::refreshEditItems);
        // The items are worked out again for a window with the bar that
        // comes to the front: an item chosen without its menu being opened
        // (a screen reader's Press) must not keep the enabling of the window
        // in front before.
        connect(application, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) {
            QWidget* front = QApplication::activeWindow();
            if (front && m_barWindows.contains(front))
                updateEnabling(front);
        });
    }
}

MenuBar1::~MenuBar1() = default;

void MenuBar1::addItem(const char* name, const char* text, const char* shortcut, bool autoEnabled)
{
    const QString itemName = QString::fromLatin1(name);
    auto* action = new QAction(this);
    action->setObjectName(itemName);
    if (qstrcmp(text, "-") == 0) {
        action->setSeparator(true);
    } else {
        action->setText(QString::fromUtf8(text));
        if (shortcut) {
            const QKeySequence sequence(QString::fromLatin1(shortcut));
            action->setShortcut(sequence);
            // A text field claims the Edit keys for itself; they reach the
            // item only when the focused widget leaves them.
            m_shortcutItems.insert(sequence[0].toCombined(), itemName);
        }
        connect(action, &QAction::triggered, this, [this, itemName] {
            closeOpenMenus();
            dispatch(itemName);
        });
    }
    if (itemName == kQuitItem)
        action->setMenuRole(QAction::QuitRole);
    else if (itemName == QLatin1String("AppleAboutBox"))
        action->setMenuRole(QAction::AboutRole);
    else
        action->setMenuRole(QAction::NoRole);
    action->setEnabled(autoEnabled);
    if (autoEnabled)
        m_autoEnabled << itemName;
    m_items << action;
    ++m_menus.last().count;
}

void MenuBar1::closeOpenMenus()
{
    // A click on an item closes its menu before the item is triggered; an
    // item pressed through the accessibility layer is only triggered, and
    // its menu would stay open over the window, taking the next keys.
    for (const QPointer<QWidget>& window : std::as_const(m_barWindows)) {
        if (!window)
            continue;
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            if (menu->isVisible())
                menu->hide();
        }
    }
}

QAction* MenuBar1::item(const QString& name) const
{
    for (QAction* action : m_items) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

QMenuBar* MenuBar1::buildFor(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("MenuBar1"));
    QPointer<QWidget> owner(window);
    for (const MenuSpec& menuInfo : std::as_const(m_menus)) {
        QMenu* menu = bar->addMenu(menuInfo.title);
        menu->setObjectName(menuInfo.name);
        for (int i = menuInfo.first; i < menuInfo.first + menuInfo.count; ++i)
            menu->addAction(m_items.at(i));
        connect(menu, &QMenu::aboutToShow, this, [this, owner] {
            if (owner)
                updateEnabling(owner);
        });
    }
    m_barWindows.removeAll(nullptr);
    if (!m_barWindows.contains(window))
        m_barWindows << window;
    return bar;
}

MenuBar1::WindowEntry* MenuBar1::entryFor(QWidget* window, bool create)
{
    if (!window)
        return nullptr;
    for (WindowEntry& entry : m_windows) {
        if (entry.window == window)
            return &entry;
    }
    if (!create)
        return nullptr;
    m_windows.push_back(WindowEntry{window, {}, {}});
    connect(window, &QObject::destroyed, this, &MenuBar1::forget, Qt::UniqueConnection);
    return &m_windows.back();
}

void MenuBar1::forget(QObject* window)
{
    std::erase_if(m_windows, [window](const WindowEntry& e) { return e.window.isNull() || e.window == window; });
}

void MenuBar1::addHandler(const QString& itemName, Handler handler)
{
    m_appHandlers.insert(itemName, std::move(handler));
}

void MenuBar1::setWindowHandler(QWidget* window, const QString& itemName, Handler handler)
{
    if (WindowEntry* entry = entryFor(window, true))
        entry->handlers.insert(itemName, std::move(handler));
}

void MenuBar1::setMenuEnabling(QWidget* window, std::function<void()> enabling)
{
    if (WindowEntry* entry = entryFor(window, true))
        entry->enabling = std::move(enabling);
}

void MenuBar1::updateEnabling(QWidget* frontWindow)
{
    m_front = frontWindow;
    for (QAction* action : std::as_const(m_items)) {
        if (!action->isSeparator())
            action->setEnabled(m_autoEnabled.contains(action->objectName()));
    }
    if (WindowEntry* entry = entryFor(frontWindow, false)) {
        if (entry->enabling) {
            const std::function<void()> enabling = entry->enabling; // it may outlive the entry
            enabling();
        }
    }
    updateEditItems(frontWindow ? frontWindow->focusWidget() : nullptr);
}

QWidget* MenuBar1::editFocus(QWidget* focus) const
{
    if (focus && (qobject_cast<QMenuBar*>(focus) || qobject_cast<QMenu*>(focus)))
        return m_lastFocus && m_lastFocus->window() == focus->window() ? m_lastFocus.data() : nullptr;
    return focus;
}

void MenuBar1::updateEditItems(QWidget* shownFocus)
{
    QWidget* focus = editFocus(shownFocus);
    const EditState state = editStateOf(focus);
    const std::pair<const QString&, bool> items[] = {
        {kUndo, state.undo}, {kCut, state.cut}, {kCopy, state.copy}, {kPaste, state.paste}, {kClear, state.clear}};
    for (const auto& [name, on] : items) {
        if (QAction* action = item(name))
            action->setEnabled(on);
    }
    // Follow the selection and the undo history of the text in focus.
    if (focus == m_watched)
        return;
    disconnect(m_selectionWatch);
    disconnect(m_undoWatch);
    m_watched = focus;
    auto again = [this, focus] { updateEditItems(focus); };
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        m_selectionWatch = connect(field, &QLineEdit::selectionChanged, this, again);
        m_undoWatch = connect(field, &QLineEdit::textChanged, this, again);
    } else if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
        m_selectionWatch = connect(edit, &QTextEdit::selectionChanged, this, again);
        m_undoWatch = connect(edit, &QTextEdit::undoAvailable, this, again);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        m_selectionWatch = connect(plain, &QPlainTextEdit::selectionChanged, this, again);
        m_undoWatch = connect(plain, &QPlainTextEdit::undoAvailable, this, again);
    }
}

void MenuBar1::refreshEditItems()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus && m_front)
        focus = m_front->focusWidget();
    updateEditItems(focus);
}

void MenuBar1::runEditCommand(const QString& itemName, QWidget* focus)
{
    if (auto* field = qobject_cast<QLineEdit*>(focus))
        runOn(field, itemName);
    else if (auto* edit = qobject_cast<QTextEdit*>(focus))
        runOn(edit, itemName);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        runOn(plain, itemName);
}

void MenuBar1::dispatch(const QString& itemName)
{
    QAction* action = item(itemName);
    if (!action || !action->isEnabled())
        return;
    if (itemName == kQuitItem) {
        if (m_quit)
            m_quit();
        return;
    }
    QWidget* front = m_front ? m_front.data() : QApplication::activeWindow();
    if (isEditCommand(itemName)) {
        QWidget* focus = editFocus(front ? front->focusWidget() : QApplication::focusWidget());
        if (editCommandApplies(itemName, focus))
            runEditCommand(itemName, focus);
        else
            refreshEditItems();
        return;
    }
    // The front window's own handler, else the one another window registered:
    // a window's commands act on it from every window's bar.
    Handler windowHandler;
    if (WindowEntry* entry = entryFor(front, false)) {
        const auto it = entry->handlers.constFind(itemName);
        if (it != entry->handlers.constEnd())
            windowHandler = *it;
    }
    for (const WindowEntry& entry : m_windows) {
        if (windowHandler)
            break;
        const auto it = entry.handlers.constFind(itemName);
        if (entry.window && it != entry.handlers.constEnd())
            windowHandler = *it;
    }
    if (windowHandler && windowHandler()) // the handler may close its window
        return;
    const auto it = m_appHandlers.constFind(itemName);
    if (it != m_appHandlers.constEnd()) {
        const Handler handler = *it;
        handler();
    }
}

bool MenuBar1::eventFilter(QObject* watched, QEvent* event)
{
    // A menu bar worked from the keyboard (Alt, or Alt and a menu's key)
    // takes the focus from the text field, which would drop its selection as
    // if the user had moved on. The Edit items are for that selection: the
    // field is told it lost the focus to a popup, as when a menu is opened
    // with the mouse, and keeps it.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            QFocusEvent toPopup(QEvent::FocusOut, Qt::PopupFocusReason);
            QCoreApplication::sendEvent(field, &toPopup);
            return true;
        }
    }
    // F10 opens the window's first menu, as on the desktops that use it;
    // the arrows then go on through the bar. The field keeps the focus (and
    // its selection) while the menu is open, as with Alt and a menu's key.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && !QApplication::activePopupWidget() && m_barWindows.contains(window)) {
            QMenuBar* bar = window->findChild<QMenuBar*>();
            const QList<QAction*> menus = bar ? bar->actions() : QList<QAction*>();
            if (!menus.isEmpty() && bar->isVisible()) {
                bar->setActiveAction(menus.first());
                return true;
            }
        }
    }
    // A key press is offered as a shortcut override to the focus widget and
    // its parents before the shortcuts are matched; when it reaches the window
    // unclaimed, one of the menu bar's shortcuts may be next.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() && !QApplication::activePopupWidget()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination combination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
        const QString itemName = m_shortcutItems.value(combination.toCombined());
        if (!itemName.isEmpty() && m_barWindows.contains(widget->window())) {
            if (widget->isWindow()) {
                updateEnabling(widget);
            } else if (!isEditCommand(itemName)) {
                // A text field claims line keys of its own that are menu
                // keys too (on the X11 desktops Ctrl+U empties the line,
                // Ctrl+E goes to its end, Ctrl+D deletes forward): the
                // item's key passes it by, unclaimed, and the field's text
                // stays as it was. The Edit keys stay the field's, which
                // does with them what their items do.
                key->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- free functions ------------------------------------------------------------

QMenuBar* buildMenuBar1(QWidget* window)
{
    return Host().menuBar1()->buildFor(window);
}

QAction* AppleAboutBox()
{
    return Host().menuBar1()->item(QStringLiteral("AppleAboutBox"));
}

QAction* MenuMakeDonation()
{
    return Host().menuBar1()->item(QStringLiteral("MenuMakeDonation"));
}

QAction* MenuCartellaPlugins()
{
    return Host().menuBar1()->item(QStringLiteral("MenuCartellaPlugins"));
}

QAction* MenuResoconto()
{
    return Host().menuBar1()->item(QStringLiteral("MenuResoconto"));
}

QAction* MenuFinestra()
{
    return Host().menuBar1()->item(QStringLiteral("MenuFinestra"));
}

QAction* MenuAvviaArrestaServer()
{
    return Host().menuBar1()->item(QStringLiteral("MenuAvviaArrestaServer"));
}

} // namespace orv

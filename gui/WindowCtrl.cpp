#include "gui/WindowCtrl.h"

#include "platform/Fonts.h"

#include "core/DaemonSupervisor.h"
#include "core/KR_Updater.h"
#include "core/OptionsModel.h"
#include "core/PreferencesFormat.h"
#include "core/ProxyPasswordGate.h"
#include "core/SupportFolder.h"
#include "gui/AccessibleRoles.h"
#include "gui/AppHost.h"
#include "gui/BusySymbol.h"
#include "gui/MenuBar.h"
#include "gui/OptionPages.h"
#include "gui/Pictures.h"
#include "gui/StandardControls.h"
#include "gui/WindowDonate.h"
#include "gui/WindowPlacement.h"
#include "gui/WindowPlugInInfo.h"
#include "platform/Dialogs.h"
#include "platform/Dock.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "platform/Tray.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>

namespace orv {

namespace {

// The plug-in list's rows are 18 pixels high.
class RowHeightDelegate final : public QStyledItemDelegate {
public:
    RowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

} // namespace

QPointer<WindowCtrl> WindowCtrl::s_instance;
bool WindowCtrl::s_quitRequested = false;
bool WindowCtrl::s_quitWithoutAsking = false;
bool WindowCtrl::s_quitCannotBeCancelled = false;

void quitThroughMainWindow()
{
    // A quit asked for while the main window is being reopened after an
    // engine update outranks the reopen: this close is no longer the quiet
    // one that the reopen mark stands for, so it runs the whole quit path.
    Host().setReopenWindow(false);
    if (WindowCtrl* w = WindowCtrl::existing())
        w->close();
    else
        WindowCtrl::requestQuit();
}

void quitWithoutAsking()
{
    WindowCtrl::s_quitWithoutAsking = true;
    quitThroughMainWindow();
}

void quitThatCannotBeCancelled()
{
    WindowCtrl::s_quitCannotBeCancelled = true;
    quitThroughMainWindow();
}

void tellAboutSettings(const QString& text, MessageBoxRequest::Icon kind)
{
    if (!WindowCtrl::quittingWithoutAsking()) {
        Platform::dialogs().message(text, kind);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void WindowCtrl::requestQuit()
{
    s_quitRequested = true;
    // exit(), not quit(): quit() does nothing until the main event loop has
    // started, and a quit may come from a modal window shown while starting.
    QCoreApplication::exit(0);
}

WindowCtrl* WindowCtrl::openNew()
{
    auto* w = new WindowCtrl(Host().services());
    // Registered before its Open runs, here and with the application object:
    // code called from Open reaches it through either.
    s_instance = w;
    Host().adoptMainWindow(w);
    w->Event_Open();
    if (s_instance != w)
        return nullptr;
    w->show();
    return w;
}

WindowCtrl* WindowCtrl::instance()
{
    if (!s_instance)
        openNew();
    return s_instance;
}

WindowCtrl* WindowCtrl::existing()
{
    return s_instance;
}

WindowCtrl::WindowCtrl(const AppServices& services) : m_services(services)
{
    bindSupervisor();
    applyDesign();
    buildControls();
    layOutPages();
    setAccessibility();
    registerMenuHandlers();
    openControls();
    // The live options are this window's controls from now on; each edit
    // writes its own option.
    m_services.options.set(optionsOfControls());
}

WindowCtrl::~WindowCtrl()
{
    // The drawers die with the window's widgets, after this window has ceased
    // to be a WindowCtrl; they must not reach back into it then.
    for (DrawerPanel* panel : findChildren<DrawerPanel*>())
        panel->forgetHost();
    qDeleteAll(m_pluginItemsGone);
}

// ---- the window's design ---------------------------------------------------

void WindowCtrl::applyDesign()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowCtrl"));
    // A document window with a close box only; its size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setMenuBar(buildMenuBar1(this));
    // The 404-wide content, with room for a drawer below it and one at its right.
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("WindowCtrlFrame"));
    auto* grid = new QGridLayout(m_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    m_content = new QWidget(m_frame);
    m_content->setObjectName(QStringLiteral("WindowCtrlContent"));
    m_content->setFont(pixelFont(10));
    grid->addWidget(m_content, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    setCentralWidget(m_frame);
    setContentHeight(kClosedHeight);
}

// ---- the controls, in the order they are made -------------------------------

void WindowCtrl::buildControls()
{
    QWidget* area = m_content;

    // TabPanel1 and its three pages.
    TabPanel1 = new QTabWidget(area);
    TabPanel1->setObjectName(QStringLiteral("TabPanel1"));
    TabPanel1->setGeometry(9, 123, 384, 280);
    TabPanel1->tabBar()->setFont(pixelFont(12));
    TabPanel1->setUsesScrollButtons(false);
    m_appPage = new AppPage(m_services.options, Host().AppName);
    m_appPage->setRule(PrefKey::DisableAutoUpdateCheck, [this] { CheckDisabilitaSegnalazioneAggiornamenti_Action(); });
    m_appPage->setRule(PrefKey::MenuBar, [this] { CheckVisualizzaMenu_Action(); });
    m_servicePage = new ServicePage(m_services.options, Host().AppName);
    m_pagePlugins = new QWidget;
    m_pagePlugins->setObjectName(QStringLiteral("PagePlugIns"));
    TabPanel1->addTab(m_appPage, QStringLiteral("Orvanta"));
    TabPanel1->addTab(m_servicePage, QStringLiteral("korveld service"));
    TabPanel1->addTab(m_pagePlugins, QStringLiteral("Plug-ins"));
    TabPanel1->setCurrentIndex(0);
    TabPanel1->setVisible(false); // the options view starts closed

    Separator1 = separatorLine(QStringLiteral("Separator1"), area);
    Separator1->setGeometry(137, 107, 300, 4);

    TriangoloOpzioni = new DisclosureTriangle(QStringLiteral("TriangoloOpzioni"), area);
    TriangoloOpzioni->setGeometry(4, 101, 12, 12);
    TriangoloOpzioni->rule = [this] { TriangoloOpzioni_Action(); };

    StaticText2 = staticText(QStringLiteral("StaticText2"), QStringLiteral("Extra options:"), area);
    StaticText2->setGeometry(19, 98, 117, 20);
    StaticText2->setFont(pixelFont(12));

    BottoneControllo = pushButton(QStringLiteral("BottoneControllo"), QStringLiteral("Start korveld service"), area);
    BottoneControllo->setGeometry(188, 45, 201, 20);
    BottoneControllo->setFont(pixelFont(12));
    BottoneControllo->setDefault(true);
    BottoneControllo->setEnabled(false);
    connect(BottoneControllo, &QPushButton::clicked, this, [this] { BottoneControllo_Action(); });

    TimerControllo = new ModeTimer(this);
    TimerControllo->setObjectName(QStringLiteral("TimerControllo"));
    TimerControllo->setPeriod(5000);
    TimerControllo->setMode(ModeTimer::Mode::Off);
    TimerControllo->onAction = [this] { TimerControllo_Action(); };

    LabelStato = staticText(QStringLiteral("LabelStato"), QString(), area);
    LabelStato->setGeometry(103, 12, 284, 28);
    LabelStato->setAlignment(Qt::AlignCenter);
    LabelStato->setWordWrap(true);
    {
        QPalette pal = LabelStato->palette();
        pal.setColor(QPalette::WindowText, QColor(51, 51, 51));
        LabelStato->setPalette(pal);
    }

    ImmagineStato = new QLabel(area);
    ImmagineStato->setObjectName(QStringLiteral("ImmagineStato"));
    ImmagineStato->setGeometry(17, 9, 80, 80);
    ImmagineStato->setAlignment(Qt::AlignCenter);

    SimboloAttesa = new BusySymbol(QStringLiteral("SimboloAttesa"), area);
    SimboloAttesa->setGeometry(165, 48, 16, 16);

    BottoneStatoAggiornamento = pushButton(QStringLiteral("BottoneStatoAggiornamento"), QString(), area);
    BottoneStatoAggiornamento->setGeometry(213, 80, 176, 20);
    BottoneStatoAggiornamento->setFont(pixelFont(9));
    BottoneStatoAggiornamento->setIcon(QIcon(iconasitoweb()));
    BottoneStatoAggiornamento->setIconSize(QSize(16, 16));
    BottoneStatoAggiornamento->setVisible(false);

    connectBackgroundCheck(this);

    SimboloVerificaAggiornamentoInCorso = new BusySymbol(QStringLiteral("SimboloVerificaAggiornamentoInCorso"), area);
    SimboloVerificaAggiornamentoInCorso->setGeometry(192, 82, 16, 16);
    SimboloVerificaAggiornamentoInCorso->setVisible(false);

    ListBoxPlugIns = new QTreeWidget(m_pagePlugins);
    ListBoxPlugIns->setObjectName(QStringLiteral("ListBoxPlugIns"));
    ListBoxPlugIns->setFont(pixelFont(11));
    ListBoxPlugIns->setColumnCount(5);
    ListBoxPlugIns->setHeaderLabels({QString(QChar(0x2022)), QStringLiteral("Name"), QStringLiteral("File"),
                                     QStringLiteral("Version"), QStringLiteral("~")});
    ListBoxPlugIns->setRootIsDecorated(false);
    ListBoxPlugIns->setItemsExpandable(false);
    ListBoxPlugIns->setUniformRowHeights(true);
    ListBoxPlugIns->setItemDelegate(new RowHeightDelegate(18, ListBoxPlugIns));
    ListBoxPlugIns->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxPlugIns->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListBoxPlugIns->setDragEnabled(false);
    ListBoxPlugIns->setDragDropMode(QAbstractItemView::NoDragDrop);
    ListBoxPlugIns->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxPlugIns->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBoxPlugIns->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = ListBoxPlugIns->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(0);
    const int widths[] = {22, 136, 136, 58, 0};
    for (int c = 0; c < 5; ++c)
        ListBoxPlugIns->setColumnWidth(c, widths[c]);
    ListBoxPlugIns->setColumnHidden(4, true);
    ListBoxPlugIns->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    ListBoxPlugIns->setFixedSize(367, 210);

    BevelButton2 = pushButton(QStringLiteral("BevelButton2"), QStringLiteral("Show Plug-ins Folder..."), m_pagePlugins);
    BevelButton2->setIcon(QIcon(lente()));
    BevelButton2->setIconSize(QSize(16, 16));
    setUpPluginList(*this);
}

// ---- where the page controls sit ---------------------------------------------

void WindowCtrl::layOutPages()
{
    // Page 3: the plug-in list filling the page, its button below at the right.
    {
        auto* v = new QVBoxLayout(m_pagePlugins);
        v->setContentsMargins(4, 6, 4, 6);
        v->setSpacing(6);
        v->addWidget(ListBoxPlugIns, 0, Qt::AlignHCenter);
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(BevelButton2);
        v->addLayout(h);
        v->addStretch(1);
    }

    setTabOrderFromLayout();
}

namespace {

// The widgets of a layout that take the focus by Tab, in the layout's order.
void collectTabStops(QLayout* layout, QList<QWidget*>& stops)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            if (w->focusPolicy() & Qt::TabFocus)
                stops << w;
        } else if (QLayout* inner = item->layout()) {
            collectTabStops(inner, stops);
        }
    }
}

} // namespace

void WindowCtrl::setTabOrderFromLayout()
{
    QList<QWidget*> order{BottoneControllo, BottoneStatoAggiornamento, TriangoloOpzioni, TabPanel1};
    for (QWidget* page : {static_cast<QWidget*>(m_appPage), static_cast<QWidget*>(m_servicePage), m_pagePlugins})
        collectTabStops(page->layout(), order);
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order.at(i), order.at(i + 1));
}

// ---- accessibility -------------------------------------------------------------

void WindowCtrl::setAccessibility()
{
    // Controls without a text of their own are heard by what the user sees
    // of them: the triangle by its caption, the plug-in list by its page's
    // title; the option fields by the control in front of them
    // (setUpOptionControls()) and the status picture by the status it shows
    // (the displays of gui/DaemonRunner.cpp). The separator lines are
    // decoration and have no name.
    TriangoloOpzioni->setAccessibleName(StaticText2->text());
    ListBoxPlugIns->setAccessibleName(TabPanel1->tabText(TabPanel1->indexOf(m_pagePlugins)));
}

// ---- every control's Open, in the order the controls were made --------------

void WindowCtrl::openControls()
{
    Separator1_Open();
    m_appPage->openControls();
    m_servicePage->openControls();
    m_servicePage->StaticText1_Open();
    ListBoxPlugIns_Open();
}

// ---- the window's events --------------------------------------------------------

void WindowCtrl::Event_Open()
{
    const AppHost& app = Host();
    setWindowTitle(app.AppName + QLatin1Char(' ') + app.AppVersion + QStringLiteral(" - ") + ParseVersion());

    // Row 0 stands for "no identity chosen"; the selected row number stays 0.
    m_servicePage->putDefaultsInMenus();

    LabelStato->setText(Bi("Checking for korveld status...", "Verifico lo stato di korveld..."));

    Host().LeggiPreferenze();
    // A window the preferences gave no place (the first start) opens in the
    // middle of the screen, and the donation window over it.
    if (!testAttribute(Qt::WA_Moved)) {
        if (const QScreen* screen = this->screen()) {
            const QRect free = screen->availableGeometry();
            QRect content(QPoint(), size());
            content.moveCenter(free.center());
            placeAt(content.topLeft());
        }
    }

    if (!Host().disableDonationWindow()) {
        QPointer<WindowCtrl> self(this);
        QPointer<WindowDonate> donate = new WindowDonate(WindowDonate::Countdown::On, this);
        Platform::dialogs().showModal(*donate);
        delete donate;
        // A quit asked for while the donation window was shown has closed
        // this window: the rest of the opening must start nothing.
        if (!self || s_instance != this)
            return;
    }

    m_services.supervisor.windowOpened();
    TimerControllo->setPeriod(100);
    TimerControllo->setMode(ModeTimer::Mode::OneShot);
}

bool WindowCtrl::Event_Close()
{
    // What waited for the keyring's answer is dropped with the window.
    m_services.supervisor.windowClosing();
    m_services.passwordGate.windowClosing();
    if (Host().reopenWindow())
        return true;
    // The settings are written first: a quit that cannot write them may
    // still be taken back, before anything else of it is done.
    TimerControllo->setMode(ModeTimer::Mode::Off);
    const QString problem = Host().RegistraPreferenze();
    if (!problem.isEmpty() && !quitWithoutSaving(problem)) {
        m_services.supervisor.closeCancelled();
        m_services.passwordGate.closeCancelled();
        TimerControllo->setPeriod(1000);
        TimerControllo->setMode(ModeTimer::Mode::OneShot);
        return false;
    }
    m_services.supervisor.stopAtClose();
    m_services.updater.ResetUpdateProcess();
    Platform::dock().restore();
    requestQuit();
    return true;
}

bool WindowCtrl::quitWithoutSaving(const QString& problem)
{
    // Nobody may be there to answer (a signal, the session's end), or the
    // quit can no longer be taken back: told, and the quit goes on.
    if (s_quitWithoutAsking || s_quitCannotBeCancelled) {
        tellAboutSettings(problem, MessageBoxRequest::Icon::Critical);
        return true;
    }
    MessageBoxRequest box;
    box.icon = MessageBoxRequest::Icon::Warning;
    box.text = problem + QStringLiteral("\r\r")
               + Bi("Quit without saving the settings of this session? Cancel keeps Orvanta open, so that you can "
                    "mend it and quit again.",
                    "Uscire senza salvare le impostazioni di questa sessione? Annulla lascia Orvanta aperto, così "
                    "puoi correggere e uscire di nuovo.");
    box.buttons = {Bi("Quit Without Saving", "Esci senza salvare"), Bi("Cancel", "Annulla")};
    box.defaultButton = 1; // nothing is lost by Return
    box.escapeButton = 1;
    return Platform::dialogs().ask(box) == 0;
}

void WindowCtrl::closeEvent(QCloseEvent* event)
{
    // The Close event runs while the window is still the instance and the
    // application object's (the preferences writer reads it); then both
    // forget it, so the next use constructs a new one. A quit the user took
    // back leaves the window as it was.
    if (!Event_Close()) {
        event->ignore();
        return;
    }
    // The closed window's pages no longer follow the options: the next
    // window's are the ones that show them.
    m_appPage->stopFollowing();
    m_servicePage->stopFollowing();
    if (s_instance == this)
        s_instance = nullptr;
    if (HostExists())
        Host().releaseMainWindow(this);
    event->accept();
}

void WindowCtrl::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    if (!m_drawn) {
        m_drawn = true;
        // The status-bar item and the dock's pictures are made while the
        // window, drawn, waits for its first status display, not while it opens.
        QTimer::singleShot(0, this, [this] {
            // The window manager's frame is known now.
            keepTitleBarReachable();
            Host().finishOpening();
            dockPicture(false);
            dockPicture(true);
        });
    }
}

void WindowCtrl::keyPressEvent(QKeyEvent* event)
{
    // Return presses the default button while it is enabled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && BottoneControllo->isEnabled() && BottoneControllo->isVisible()) {
        BottoneControllo->animateClick();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- operations ------------------------------------------------------------------

QString WindowCtrl::ParseVersion()
{
    return engineVersionText();
}

void WindowCtrl::CommutaVistaOpzioni()
{
    if (!TriangoloOpzioni->Value())
        WindowPlugInInfo::closeExisting();
    setContentHeight(TriangoloOpzioni->Value() ? kOpenHeight : kClosedHeight);
}

void WindowCtrl::focusStartStopButton()
{
    // The focus starts on the start/stop button, and comes back to it when
    // the control that held it went out of sight or out of use. Until the
    // button has had it, the focus is where the window put it while the
    // button was still disabled (the triangle), not where the user did.
    QWidget* focus = focusWidget();
    if (m_startFocusGiven && focus && focus != BottoneControllo && focus->isVisibleTo(this) && focus->isEnabled())
        return;
    if (BottoneControllo->isEnabled()) {
        BottoneControllo->setFocus(Qt::OtherFocusReason);
        m_startFocusGiven = true;
    }
}

int WindowCtrl::contentHeight() const
{
    return m_content->height();
}

void WindowCtrl::setContentHeight(int height)
{
    m_content->setFixedSize(kWidth, height);
    // The options view shows, and its controls take the focus, only while the
    // window is high enough for it.
    if (TabPanel1) {
        TabPanel1->setVisible(height >= kOpenHeight);
        focusStartStopButton();
    }
    if (m_rightDrawer)
        m_rightDrawer->setFixedHeight(height);
    updateWindowSize();
}

void WindowCtrl::attachDrawer(QWidget* panel, DrawerEdge edge)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    if (edge == DrawerEdge::Right) {
        if (m_rightDrawer == panel)
            return;
        if (m_rightDrawer)
            detachDrawer(m_rightDrawer);
        m_rightDrawer = panel;
        panel->setParent(m_frame);
        panel->setFixedHeight(m_content->height());
        // Beside the content and a drawer under it alike.
        grid->addWidget(panel, 0, 1, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    } else {
        if (m_bottomDrawer == panel)
            return;
        if (m_bottomDrawer)
            detachDrawer(m_bottomDrawer);
        m_bottomDrawer = panel;
        panel->setParent(m_frame);
        // Under the 404-wide column, whatever stands at its right.
        grid->addWidget(panel, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    updateWindowSize();
}

void WindowCtrl::detachDrawer(QWidget* panel)
{
    if (!panel)
        return;
    if (m_frame && m_frame->layout())
        m_frame->layout()->removeWidget(panel);
    if (m_rightDrawer == panel)
        m_rightDrawer = nullptr;
    if (m_bottomDrawer == panel)
        m_bottomDrawer = nullptr;
    updateWindowSize();
}

void WindowCtrl::updateWindowSize()
{
    if (!m_content)
        return;
    int width = kWidth;
    int height = m_content->height();
    if (m_rightDrawer && !m_rightDrawer->isHidden())
        width += qMax(m_rightDrawer->sizeHint().width(), m_rightDrawer->minimumWidth());
    if (m_bottomDrawer && !m_bottomDrawer->isHidden()) {
        m_bottomDrawer->setFixedWidth(kWidth);
        height += qMax(m_bottomDrawer->sizeHint().height(), m_bottomDrawer->minimumHeight());
    }
    // The drawer at the right reaches the window's bottom, leaving no empty
    // corner under it when a drawer is open below the content.
    if (m_rightDrawer)
        m_rightDrawer->setFixedHeight(height);
    int bar = 0;
    if (QWidget* mb = menuWidget()) {
        const auto* menuBar = qobject_cast<QMenuBar*>(mb);
        if (!menuBar || !menuBar->isNativeMenuBar()) {
            bar = mb->heightForWidth(kWidth);
            if (bar < 0)
                bar = mb->sizeHint().height();
        }
    }
    const QSize before = size();
    setFixedSize(width, bar + height);
    fitToScreen(before);
}

QMargins WindowCtrl::decoration() const
{
    const QRect frame = frameGeometry();
    const QRect content = geometry();
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

QRect WindowCtrl::freeArea(const QRect& frame) const
{
    // The screen under the middle of the title bar, else the window's own.
    QScreen* where = QGuiApplication::screenAt(QPoint(frame.center().x(), frame.top()));
    if (!where)
        where = screen();
    return where ? where->availableGeometry() : QRect();
}

void WindowCtrl::fitToScreen(const QSize& before)
{
    // Moved by the user (or the window manager) since it was moved aside:
    // where it stands is the user's place now.
    if (m_movedAside && geometry().topLeft() != m_movedAside->movedTo)
        m_movedAside.reset();
    const QSize now = size();
    const bool grown = now.width() > before.width() || now.height() > before.height();
    if (!m_movedAside && !grown)
        return;
    const QMargins frameMargins = decoration();
    const QPoint base = m_movedAside ? m_movedAside->userPlace : geometry().topLeft();
    QPoint to = base;
    const bool backToUserSize = m_movedAside && now.width() <= m_movedAside->userSize.width()
                                && now.height() <= m_movedAside->userSize.height();
    if (!backToUserSize) {
        const QRect frame(base - QPoint(frameMargins.left(), frameMargins.top()), now.grownBy(frameMargins));
        const QRect free = freeArea(frame);
        if (free.isValid())
            to = fittedInside(frame, free) + QPoint(frameMargins.left(), frameMargins.top());
    }
    if (to == base)
        m_movedAside.reset();
    else if (m_movedAside)
        m_movedAside->movedTo = to;
    else
        m_movedAside = MovedAside{base, before, to};
    if (to != geometry().topLeft())
        move(pos() + (to - geometry().topLeft()));
}

void WindowCtrl::keepTitleBarReachable()
{
    const QRect frame = frameGeometry();
    const QRect free = freeArea(frame);
    if (!free.isValid())
        return;
    const QPoint to = titleBarReachable(frame, free);
    if (to != frame.topLeft())
        move(pos() + (to - frame.topLeft()));
}

void WindowCtrl::setUpdateNotification(bool on)
{
    applicationBox(PrefKey::DisableAutoUpdateCheck)->setValue(on);
}

bool WindowCtrl::updateNotification() const
{
    return options().updateNotification;
}

bool WindowCtrl::statusMenuOption() const
{
    return options().statusMenu;
}

bool WindowCtrl::optionsViewOpen() const
{
    return TriangoloOpzioni->Value();
}

void WindowCtrl::setOptionsViewOpen(bool open)
{
    TriangoloOpzioni->setValue(open);
}

int WindowCtrl::optionsTab() const
{
    return TabPanel1->currentIndex();
}

void WindowCtrl::setOptionsTab(int tab)
{
    TabPanel1->setCurrentIndex(tab);
}

bool WindowCtrl::isStatusLabel(const QObject* object) const
{
    return object && object == LabelStato;
}

bool WindowCtrl::startStopEnabled() const
{
    return BottoneControllo->isEnabled();
}

void WindowCtrl::stopStatusPoll()
{
    TimerControllo->setMode(ModeTimer::Mode::Off);
}

void WindowCtrl::startStatusPoll()
{
    TimerControllo->setMode(ModeTimer::Mode::OneShot);
}

void WindowCtrl::resetUpdateCheck()
{
    m_services.updater.ResetUpdateProcess();
}

QString WindowCtrl::proxyPassword() const
{
    return passwordField()->text();
}

void WindowCtrl::setProxyPassword(const QString& password)
{
    passwordField()->setText(password);
}

bool WindowCtrl::proxyUsesPassword() const
{
    const Options o = options();
    return o.useProxy && o.proxyAuth;
}

QMetaObject::Connection WindowCtrl::onProxyPasswordTyped(QObject* context, std::function<void()> typed)
{
    return connect(passwordField(), &QLineEdit::textEdited, context, std::move(typed));
}

void WindowCtrl::onProxyPasswordLeft(QObject* context, std::function<void()> left)
{
    // Watches the field's keys and focus: a menu that opens takes the focus
    // for a while (PopupFocusReason), and gives it back when it closes.
    class Leaving final : public QObject {
    public:
        Leaving(QObject* parent, QObject* context, std::function<void()> left)
            : QObject(parent), m_context(context), m_left(std::move(left))
        {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            bool leaving = false;
            if (event->type() == QEvent::FocusOut)
                leaving = static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
            else if (event->type() == QEvent::KeyPress)
                leaving = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                          || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter;
            if (leaving && m_context)
                m_left();
            return false;
        }

    private:
        QPointer<QObject> m_context;
        std::function<void()> m_left;
    };
    passwordField()->installEventFilter(new Leaving(passwordField(), context, std::move(left)));
}

void WindowCtrl::placeAt(const QPoint& place)
{
    QRect content = geometry();
    content.moveTopLeft(place);
    setGeometry(content);
    m_movedAside.reset();
    keepTitleBarReachable();
}

QPoint WindowCtrl::userPosition() const
{
    if (m_movedAside && geometry().topLeft() == m_movedAside->movedTo)
        return m_movedAside->userPlace;
    return geometry().topLeft();
}

void WindowCtrl::hideWindow()
{
    TrayItem* item = HostExists() ? Host().StatusItem : nullptr;
    if (item && item->isAvailable() && item->handle() != 0)
        hide();
    else
        showMinimized();
}

void WindowCtrl::showWindow()
{
    // Clear a minimised state the window manager may still hold from an
    // earlier minimise, so the window never comes back iconified.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

bool WindowCtrl::isShownToUser() const
{
    return isVisible() && !isMinimized();
}

// ---- menus -----------------------------------------------------------------------

void WindowCtrl::registerMenuHandlers()
{
    // While this window is in front its menu enabling and its three items'
    // handlers are the menu bar's; the menu bar forgets them with the window.
    MenuBar1* bar = Host().menuBar1();
    bar->setMenuEnabling(this, [this] { Event_EnableMenuItems(); });
    bar->setWindowHandler(this, QStringLiteral("MenuOpzioni"), [this] { return MenuOpzioni_Action(); });
    bar->setWindowHandler(this, QStringLiteral("MenuAggiornaServer"), [this] { return MenuAggiornaServer_Action(); });
    bar->setWindowHandler(this, QStringLiteral("MenuResettaOrvanta"), [this] { return MenuResettaOrvanta_Action(); });
}

bool WindowCtrl::MenuOpzioni_Action()
{
    TriangoloOpzioni->setValue(!TriangoloOpzioni->Value());
    return false;
}

bool WindowCtrl::MenuAggiornaServer_Action()
{
    Host().CheckUpdate();
    return false;
}

bool WindowCtrl::MenuResettaOrvanta_Action()
{
    Host().ResetOrvanta();
    return false;
}

} // namespace orv

#include "gui/WindowUpdate.h"

#include "platform/Fonts.h"
#include "platform/Labels.h"

#include "core/EngineDownload.h"

#include "core/KR_Updater.h"
#include "core/OptionsModel.h"
#include "core/SupportFolder.h"
#include "core/Versions.h"
#include "gui/AppHost.h"
#include "gui/BusySymbol.h"
#include "gui/MenuBar.h"
#include "gui/Pictures.h"
#include "gui/UpdateListBox.h"
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"
#include "platform/RevealOrTell.h"
#include "platform/Revealer.h"
#include "platform/Text.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace orv {

namespace {

// The status area (five lines of text) and, under it, the list.
constexpr int kStatusTop = 11;
constexpr int kStatusHeight = 65;
constexpr int kListTop = 86;
constexpr int kListBottom = 266;
// What the list keeps when a long status takes room from it: its header and a few rows.
constexpr int kListMinHeight = 100;

// ---- status texts --------------------------------------------------------------

QString checkingModulesLine()
{
    return Bi("Checking modules and plug-ins version...", "Controllo la versione dei moduli e plug-ins...");
}

QString downloadingModulesLine()
{
    return Bi("Downloading and installing new version of modules and plug-ins...",
              "Scarico e installo le nuove versioni dei moduli e plug-ins...");
}

QString continueCaption()
{
    return Bi("Continue...", "Continua...");
}

QString updateCaption()
{
    return Bi("Update...", "Aggiorna...");
}

QString closeCaption()
{
    return Bi("Close", "Chiudi");
}

// Put before the closing text of the checks when one of them failed and was
// passed over: its row shows "(error)".
QString notEverythingChecked()
{
    return Bi("Not everything could be checked.", "Non \u00e8 stato possibile controllare tutto.");
}

// The paths of an installation's result as the status lines show them: a
// break after each slash, so a path wider than a line (under a long home
// folder) wraps there and is shown whole.
EngineInstallResult withWrappablePaths(EngineInstallResult result)
{
    const auto wrappable = [](QString path) { return path.replace(QLatin1Char('/'), QStringLiteral("/\u200B")); };
    result.keptPreviousEngine = wrappable(result.keptPreviousEngine);
    for (QString& folder : result.workFoldersLeft)
        folder = wrappable(folder);
    return result;
}

} // namespace

// ==== the window ======================================================================

QPointer<WindowUpdate> WindowUpdate::s_instance;

WindowUpdate* WindowUpdate::openNew()
{
    auto* w = new WindowUpdate();
    // Registered before its opening runs: the opening's handlers reach it here.
    s_instance = w;
    w->Event_Open();
    return w;
}

WindowUpdate* WindowUpdate::instance()
{
    if (!s_instance)
        openNew();
    return s_instance;
}

WindowUpdate* WindowUpdate::existing()
{
    return s_instance;
}

WindowUpdate::WindowUpdate() : QDialog(nullptr)
{
    applyDesign();
    buildControls();
    bindEvents();
    ListBoxUpdate_Open();
}

WindowUpdate::~WindowUpdate()
{
    // A window that goes without having been closed (the program ending while
    // it is shown) still stops its run.
    if (!m_closed) {
        m_closed = true;
        if (s_instance == this)
            s_instance = nullptr;
        Event_Close();
    }
}

void WindowUpdate::applyDesign()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowUpdate"));
    // A modal window of its own, with a close box, minimise and zoom buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    // The same title in both editions.
    setWindowTitle(QStringLiteral("Aggiornamento software..."));
    setSizeGripEnabled(false);

    // The menu bar sits above the fixed-size content; nothing is anchored to
    // the window's edges, so the content keeps its place and size however
    // the window is resized.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    int barHeight = 0;
    if (HostExists() && Host().menuBar1()) {
        QMenuBar* bar = Host().menuBar1()->buildFor(this);
        layout->setMenuBar(bar);
        if (!bar->isNativeMenuBar()) {
            barHeight = bar->heightForWidth(kWidth);
            if (barHeight < 0)
                barHeight = bar->sizeHint().height();
        }
        Host().menuBar1()->setMenuEnabling(this, [this] { Event_EnableMenuItems(); });
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("WindowUpdateContent"));
    m_content->setFixedSize(kWidth, kHeight);
    layout->addWidget(m_content, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(kWidth, kHeight + barHeight);
}

void WindowUpdate::buildControls()
{
    QWidget* area = m_content;

    BottoneOK = new QPushButton(QStringLiteral("Update"), area);
    BottoneOK->setObjectName(QStringLiteral("BottoneOK"));
    BottoneOK->setFont(pixelFont(12));
    BottoneOK->setAutoDefault(false);
    BottoneOK->setDefault(false);
    BottoneOK->setEnabled(false);
    BottoneOK->setGeometry(365, 281, 100, 20);
    // Which button Return presses follows its enabling and the focus (eventFilter()).
    BottoneOK->installEventFilter(this);

    // Texts from the server and the engine are shown as they are, never as markup.
    LabelStato = statusLabel(QStringLiteral("LabelStato"), QStringLiteral("Checking for new updates..."), 11, area);
    LabelStato->setGeometry(88, kStatusTop, 380, kStatusHeight);

    Canvas1 = new QLabel(area);
    // The picture is decoration: it has no name.
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setTextFormat(Qt::PlainText);
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Canvas1->setPixmap(UpdateCheck());
    Canvas1->setGeometry(10, 10, 64, 64);

    BottoneAnnulla = new QPushButton(QStringLiteral("Cancel"), area);
    BottoneAnnulla->setObjectName(QStringLiteral("BottoneAnnulla"));
    BottoneAnnulla->setFont(pixelFont(12));
    BottoneAnnulla->setAutoDefault(false);
    BottoneAnnulla->setDefault(false);
    BottoneAnnulla->setGeometry(247, 281, 100, 20);
    BottoneAnnulla->installEventFilter(this);

    ProgressUpdateBar = new QProgressBar(area);
    ProgressUpdateBar->setObjectName(QStringLiteral("ProgressUpdateBar"));
    ProgressUpdateBar->setAccessibleName(Bi("Update progress", "Avanzamento dell'aggiornamento"));
    ProgressUpdateBar->setTextVisible(false);
    ProgressUpdateBar->setRange(0, 0);
    ProgressUpdateBar->setValue(0);
    ProgressUpdateBar->setGeometry(87, 61, 375, 13);

    ListBoxUpdate = new UpdateListBox(area);
    ListBoxUpdate->setObjectName(QStringLiteral("ListBoxUpdate"));
    ListBoxUpdate->setAccessibleName(Bi("Updates", "Aggiornamenti"));
    ListBoxUpdate->setFont(pixelFont(11));
    ListBoxUpdate->horizontalHeader()->setFont(pixelFont(11));
    ListBoxUpdate->setHorizontalHeaderLabels({QString::fromUtf8("\u2022"), QStringLiteral("Nome elemento"),
                                              QStringLiteral("Installato"), QStringLiteral("Disponibile"),
                                              QString::fromUtf8("\u221a"), QStringLiteral("iconastato")});
    // The headings that show a symbol, or are never seen, are heard by words.
    const std::pair<int, QString> spokenHeadings[] = {
        {0, Bi("Status", "Stato")},
        {UpdateListBox::kCheckColumn, Bi("Install", "Installa")},
        {UpdateListBox::kStateColumn, Bi("Status", "Stato")},
    };
    for (const auto& [column, words] : spokenHeadings)
        ListBoxUpdate->horizontalHeaderItem(column)->setData(Qt::AccessibleTextRole, words);
    const int widths[] = {22, 251, 70, 70, 21};
    for (int column = 0; column < 5; ++column)
        ListBoxUpdate->setColumnWidth(column, widths[column]);
    // The sixth column has no room of its own and is never seen.
    ListBoxUpdate->setColumnHidden(UpdateListBox::kStateColumn, true);
    ListBoxUpdate->setGeometry(14, kListTop, 450, kListBottom - kListTop);

    UpdaterEngine = new KR_Updater(this);
    UpdaterEngine->setObjectName(QStringLiteral("UpdaterEngine"));
    // The proxy options are the live options while a main window holds
    // them, read at each command.
    const OptionsModel* options = &Host().services().options;
    UpdaterEngine->setProxySource(
        [options] { return HostExists() && Host().mainWindow() ? options->value() : Options(); });
    // The installed engine's version, asked of the daemon again only when
    // its file changed.
    UpdaterEngine->setEngineVersionSource([] { return engineVersionText(); });
    UpdaterEngine->setFastCheckMode(false);
    UpdaterEngine->stageClock().setPeriod(1000);
    UpdaterEngine->stageClock().setMode(ModeTimer::Mode::Repeating);

    SimboloAttesa = new BusySymbol(QStringLiteral("SimboloAttesa"), area);
    SimboloAttesa->setGeometry(446, 39, 16, 16);
    SimboloAttesa->setVisible(false);
}

bool WindowUpdate::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((watched == BottoneOK && type == QEvent::EnabledChange)
        || ((watched == BottoneOK || watched == BottoneAnnulla)
            && (type == QEvent::FocusIn || type == QEvent::FocusOut)))
        showDefaultButton();
    return QDialog::eventFilter(watched, event);
}

void WindowUpdate::showDefaultButton()
{
    // Return and Enter press the default button, as in any dialog: the push
    // button that has the focus, Cancel included; elsewhere the action
    // button while it is enabled, and nothing while a step runs.
    QPushButton* button = BottoneOK->isEnabled() ? BottoneOK : nullptr;
    if (focusWidget() == BottoneAnnulla && BottoneAnnulla->isEnabled())
        button = BottoneAnnulla;
    for (QPushButton* other : {BottoneOK, BottoneAnnulla}) {
        if (other != button)
            other->setDefault(false);
    }
    if (button)
        button->setDefault(true);
}

void WindowUpdate::bindEvents()
{
    connect(BottoneOK, &QPushButton::clicked, this, [this] { BottoneOK_Action(); });
    connect(BottoneAnnulla, &QPushButton::clicked, this, [this] { BottoneAnnulla_Action(); });

    ListBoxUpdate->CellBackgroundPaint = [this](QPainter& g, int row, int column, int width, int height) {
        return ListBoxUpdate_CellBackgroundPaint(g, row, column, width, height);
    };
    ListBoxUpdate->CellTextPaint = [this](QStyleOptionViewItem& option, int row, int column) {
        return ListBoxUpdate_CellTextPaint(option, row, column);
    };
    ListBoxUpdate->CellClick = [this](int row, int column, int x, int y) {
        return ListBoxUpdate_CellClick(row, column, x, y);
    };
    ListBoxUpdate->CellAction = [this](int row, int column) { ListBoxUpdate_CellAction(row, column); };
    ListBoxUpdate->spokenText = [this](int row, int column) { return spokenCell(row, column); };

    // The run follows the engine from inside its signals and tells this
    // window each step.
    m_run.follow(UpdaterEngine, this);
}

// ---- the list ---------------------------------------------------------------------------

void WindowUpdate::ListBoxUpdate_Open()
{
    if (!kItalianEdition) {
        auto heading = [this](int column, const char* text) {
            if (QTableWidgetItem* h = ListBoxUpdate->horizontalHeaderItem(column))
                h->setText(QString::fromLatin1(text));
        };
        heading(1, "Item name");
        heading(2, "Installed");
        heading(3, "Update");
    }
    ListBoxUpdate->SetColumnCentred(2);
    ListBoxUpdate->SetColumnCentred(3);
}

bool WindowUpdate::ListBoxUpdate_CellBackgroundPaint(QPainter& g, int row, int column, int width, int height)
{
    QColor colour = row % 2 == 0 ? QColor(232, 235, 255) : QColor(255, 255, 255);
    if (row >= 0 && row < ListBoxUpdate->rowCount() && ListBoxUpdate->item(row, 0)
        && ListBoxUpdate->item(row, 0)->isSelected())
        colour = ListBoxUpdate->windowIsActive() ? QColor(100, 100, 255) : QColor(180, 180, 180);
    g.fillRect(QRect(0, 0, width, height), colour);
    g.setPen(QColor(225, 225, 225));
    g.drawLine(0, height - 1, width, height - 1);

    if (column == 0 && row >= 0 && row < ListBoxUpdate->rowCount() && row < m_run.rows().size()) {
        switch (m_run.rows().at(row).state) {
        case UpdateRow::State::Checking: break;
        case UpdateRow::State::UpToDate: g.drawPixmap(3, 3, spunta()); break;
        case UpdateRow::State::NewVersion: g.drawPixmap(2, 2, iconasitoweb()); break;
        case UpdateRow::State::CannotUpdate: g.drawPixmap(3, 2, alert()); break;
        }
    }
    return true;
}

bool WindowUpdate::ListBoxUpdate_CellTextPaint(QStyleOptionViewItem& option, int row, int column)
{
    if (row >= 0 && row < m_run.rows().size() && m_run.rows().at(row).state == UpdateRow::State::CannotUpdate) {
        option.palette.setColor(QPalette::Text, QColor(128, 128, 128));
        option.palette.setColor(QPalette::HighlightedText, QColor(128, 128, 128));
        if (column == 1)
            option.font.setPixelSize(9);
    }
    return false;
}

bool WindowUpdate::ListBoxUpdate_CellClick(int row, int column, int x, int y)
{
    Q_UNUSED(row);
    Q_UNUSED(x);
    Q_UNUSED(y);
    // Only the check column takes clicks: elsewhere nothing is selected.
    return column != UpdateListBox::kCheckColumn;
}

void WindowUpdate::ListBoxUpdate_CellAction(int row, int column)
{
    Q_UNUSED(column);
    m_run.tick(row, ListBoxUpdate->IsCellTicked(row));
    // While a step runs, the button is the run's; at rest it follows the
    // ticks, counted over every row.
    if (UpdaterEngine->UpdateStage() != KR_Updater::Stage::Idle)
        return;
    BottoneOK->setEnabled(m_run.tickedRows() > 0);
}

QString WindowUpdate::spokenCell(int row, int column) const
{
    if (row < 0 || row >= m_run.rows().size())
        return QString();
    const UpdateRow& record = m_run.rows().at(row);
    // Empty but not null: a row without a picture leaves its state unheard too.
    QString state = QStringLiteral("");
    switch (record.state) {
    case UpdateRow::State::Checking: break;
    case UpdateRow::State::UpToDate: state = Bi("up to date", "aggiornato"); break;
    case UpdateRow::State::NewVersion: state = Bi("update available", "aggiornamento disponibile"); break;
    case UpdateRow::State::CannotUpdate: state = Bi("cannot be updated", "non aggiornabile"); break;
    }
    if (column == UpdateListBox::kStateColumn)
        return state;
    if (column == UpdateListBox::kCheckColumn) {
        // The box says its state in words as well: not every assistive
        // bridge tells that a cell can be ticked, so "not ticked" would be
        // heard as nothing.
        if (!record.tickable)
            return record.name;
        return record.name
               + (record.ticked ? Bi(", ticked", ", selezionato") : Bi(", not ticked", ", non selezionato"));
    }
    if (column != 0)
        return QString();
    // The name and the two versions as the row shows them, then its picture.
    QStringList shown;
    for (const QString& text : {record.name.trimmed(), record.installed.trimmed(), record.available.trimmed()}) {
        if (!text.isEmpty())
            shown << text;
    }
    QString heard = shown.join(QLatin1Char(' '));
    if (!state.isEmpty())
        heard += (heard.isEmpty() ? QString() : QStringLiteral(", ")) + state;
    return heard;
}

// ---- opening, closing, menus --------------------------------------------------------------

void WindowUpdate::Event_Open()
{
    Host().setReopenWindow(false);
    m_run.startCheck();
}

void WindowUpdate::Event_Close()
{
    UpdaterEngine->ResetUpdateProcess();
}

void WindowUpdate::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        if (s_instance == this)
            s_instance = nullptr;
        if (m_download)
            m_download->cancel();
        // The engine is never left half swapped: the close waits for the
        // installation to end, and its answer goes with the window.
        if (m_install) {
            m_install->wait();
            m_install.reset();
        }
        Event_Close();
    }
    QDialog::done(result);
}

void WindowUpdate::reject()
{
    if (installingEngine())
        return;
    QDialog::reject();
}

bool WindowUpdate::installingEngine() const
{
    return m_install && m_install->isRunning();
}

void WindowUpdate::Event_EnableMenuItems()
{
    if (QAction* item = AppleAboutBox())
        item->setEnabled(true);
    for (QAction* item :
         {MenuAvviaArrestaServer(), MenuFinestra(), MenuResoconto(), MenuCartellaPlugins(), MenuMakeDonation()}) {
        if (item)
            item->setEnabled(false);
    }
}

// ---- small helpers ----------------------------------------------------------------------

void WindowUpdate::setStatus(const QString& text)
{
    LabelStato->setToolTip(QString());
    LabelStato->setText(crToDisplay(text));
    fitStatusArea();
}

void WindowUpdate::fitStatusArea()
{
    const int needed = LabelStato->heightForWidth(LabelStato->width());
    const int gap = kListTop - kStatusTop - kStatusHeight;
    const int height = qBound(kStatusHeight, needed, kListBottom - kListMinHeight - gap - kStatusTop);
    const int grown = height - kStatusHeight;
    LabelStato->resize(LabelStato->width(), height);
    ListBoxUpdate->setGeometry(ListBoxUpdate->x(), kListTop + grown, ListBoxUpdate->width(),
                               kListBottom - kListTop - grown);
}

void WindowUpdate::setOKCaption(const QString& caption)
{
    BottoneOK->setText(caption);
}

void WindowUpdate::showOffer(UpdateRun::Offer offer, const QString& closeCaption)
{
    using Offer = UpdateRun::Offer;
    switch (offer) {
    case Offer::Unchanged: return;
    case Offer::Continue: setOKCaption(continueCaption()); break;
    case Offer::DownloadPage: setOKCaption(QStringLiteral("Download")); break;
    case Offer::EngineUpdate:
    case Offer::ModulesUpdate: setOKCaption(updateCaption()); break;
    case Offer::Close: setOKCaption(closeCaption); break;
    }
    BottoneOK->setEnabled(true);
    ProgressUpdateBar->setVisible(false);
}

void WindowUpdate::setBarMaximum(int maximum)
{
    // A maximum of 0 or below shows a busy bar.
    ProgressUpdateBar->setRange(0, qMax(0, maximum));
}

QString WindowUpdate::moduleProgressText(const QString& firstLine, int number, int count, const QString& text)
{
    return CR + firstLine + CR + QLatin1Char('(') + QString::number(number) + QLatin1Char('/') + QString::number(count)
           + QStringLiteral(") ") + text;
}

QString WindowUpdate::refusedPageText(const QString& address)
{
    return CR
           + Bi("The download page's address is not a web address, so it was not opened:",
                "L'indirizzo della pagina di download non è un indirizzo web, quindi non è stato aperto:")
           + CR + address;
}

// ---- the buttons --------------------------------------------------------------------------

void WindowUpdate::BottoneOK_Action()
{
    m_run.press();
}

void WindowUpdate::actionChosen(UpdateRun::Next next)
{
    using Next = UpdateRun::Next;
    switch (next) {
    case Next::EngineCheck:
    case Next::ModulesCheck:
    case Next::ModulesDownload:
        // The run starts the stage once the button is disabled.
        BottoneOK->setEnabled(false);
        break;
    case Next::OpenDownloadPage: {
        // Nothing is downloaded for the application: its download page
        // opens in the browser, when it is a web address.
        const VersionCheckResult& application = m_run.applicationResult();
        if (application.downloadPage.isEmpty()) {
            setStatus(refusedPageText(application.pageAddress));
            return;
        }
        openUrlOrTell(application.downloadPage);
        done(QDialog::Accepted);
        break;
    }
    case Next::EngineDownload: startEngineDownload(); break;
    case Next::CloseWindow: done(QDialog::Accepted); break;
    case Next::Wait:
    case Next::Stop: break;
    }
}

void WindowUpdate::startEngineDownload()
{
    const AppHost& app = Host();
    if (app.WorkingMacDir.isEmpty())
        return;
    BottoneOK->setEnabled(false);
    ListBoxUpdate->setEnabled(false);
    ProgressUpdateBar->setRange(0, 0);
    ProgressUpdateBar->setVisible(true);
    setStatus(EngineDownload::startText());
    m_download = std::make_unique<EngineDownload>();
    m_download->setStallTimeout(m_downloadStallTimeoutMs);
    m_download->setTimeLimit(m_downloadTimeLimitMs);
    connect(m_download.get(), &EngineDownload::connected, this, [this] { ProgressUpdateBar->setRange(0, 100); });
    connect(m_download.get(), &EngineDownload::progress, this, [this](qint64 received, qint64 total) {
        const int percent = EngineDownload::progressPercent(received, total);
        if (percent < 0) {
            ProgressUpdateBar->setRange(0, 0);
        } else {
            ProgressUpdateBar->setRange(0, 100);
            ProgressUpdateBar->setValue(percent);
        }
        setStatus(EngineDownload::progressText(received, total));
    });
    connect(m_download.get(), &EngineDownload::finished, this,
            [this](bool ok, int httpStatus, const QString& errorText) {
                engineDownloadFinished(ok, httpStatus, errorText);
            });
    m_download->start(app.EngineVersionDownloadURL + app.EngineVersionDownloadFileName,
                      app.supportPath(app.EngineVersionDownloadFileName), UpdaterEngine->currentProxy());
}

void WindowUpdate::engineDownloadFinished(bool ok, int httpStatus, const QString& errorText)
{
    if (!ok) {
        setStatus(errorText);
        // The server refused the file: the bar stays where it was and Cancel
        // keeps its caption. The connection failed: a full bar and "Close".
        if (httpStatus > 0 && httpStatus != 200)
            return;
        ProgressUpdateBar->setRange(0, 100);
        ProgressUpdateBar->setValue(100);
        BottoneAnnulla->setText(EngineDownload::closeCaption());
        return;
    }
    BottoneAnnulla->setText(EngineDownload::closeCaption());
    setStatus(EngineDownload::installingText());
    BottoneAnnulla->setEnabled(false);
    // The installation runs beside the event loop: the window keeps
    // answering, its bar busy, until the answer.
    ProgressUpdateBar->setRange(0, 0);
    const AppHost& app = Host();
    m_install = std::make_unique<EngineInstallation>();
    connect(m_install.get(), &EngineInstallation::finished, this,
            [this](const EngineInstallResult& result) { engineInstalled(result); });
    m_install->start(app.supportPath(app.EngineVersionDownloadFileName), app.WorkingMacDir, app.DaemonBinaryName);
}

void WindowUpdate::engineInstalled(const EngineInstallResult& result)
{
    BottoneAnnulla->setEnabled(true);
    ProgressUpdateBar->setRange(0, 100);
    ProgressUpdateBar->setValue(result.ok ? 100 : 0);
    if (!result.ok) {
        // As after the window's other failures, no bar: the reason has
        // the status lines' whole height.
        ProgressUpdateBar->setVisible(false);
        setStatus(installFailureText(withWrappablePaths(result)));
        // The label's tooltip holds the kept folder's path as it is written.
        if (!result.keptPreviousEngine.isEmpty())
            LabelStato->setToolTip(result.keptPreviousEngine);
        offerOnlyClose();
        return;
    }
    // The installed column shows the engine now installed, by the new
    // daemon's own answer.
    m_run.engineInstalled(versionWord(result.versionText));
    // The new daemon's answer is kept for the daemon file moved in, so that
    // the reopened main window shows its version without asking it again.
    rememberEngineVersion(Config(), engineVersionCache(), result.versionOutput, result.versionInTime);
    Host().markEngineUpdated();
    setStatus(EngineDownload::installedText() + workFoldersLeftText(withWrappablePaths(result)));
    offerOnlyClose();
}

void WindowUpdate::offerOnlyClose()
{
    // Closing is the only way on: "Close" takes the focus, and Return with it.
    BottoneAnnulla->setFocus(Qt::OtherFocusReason);
    showDefaultButton();
}

void WindowUpdate::BottoneAnnulla_Action()
{
    if (installingEngine())
        return;
    if (m_download)
        m_download->cancel();
    done(QDialog::Rejected);
}

// ---- what the run tells the window ------------------------------------------------------

void WindowUpdate::rowChanged(int row)
{
    ListBoxUpdate->showRow(row, m_run.rows().at(row));
}

// ---- application and engine rows ------------------------------------------------------

void WindowUpdate::applicationStarting()
{
    const AppHost& app = Host();
    ProgressUpdateBar->setVisible(true);
    setStatus(CR + Bi("Checking for ", "Controllo la versione dell'applicazione ") + app.AppName
              + Bi(" application version...", "..."));
}

void WindowUpdate::applicationDone(const VersionCheckResult& result, UpdateRun::Offer offer)
{
    using Outcome = VersionCheckResult::Outcome;
    const AppHost& app = Host();
    if (result.outcome == Outcome::ServiceOff || result.outcome == Outcome::CheckFailed) {
        setStatus(CR
                  + Bi("The on-line update service for Orvanta is currently unavailable. Please try again later.",
                       "Il sistema di aggiornamento on-line per Orvanta \u00e8 momentaneamente disattivato. "
                       "Riprovare pi\u00f9 tardi."));
    } else if (result.isNewer()) {
        setStatus(Bi("A new version (", "E' disponibile una nuova versione (") + result.version
                  + Bi(") of whole ", ") dell'intera applicazione ") + app.AppName
                  + Bi(" application is available.", ".") + CR
                  + Bi("Click the Download button to be redirected to the web site.",
                       "Clicca sul bottone Download per essere reindirizzato al sito web."));
    }
    showOffer(offer, closeCaption());
}

void WindowUpdate::engineStarting()
{
    ProgressUpdateBar->setVisible(true);
    setStatus(CR + Bi("Checking for Korvel engine version...", "Controllo la versione del motore Korvel..."));
}

void WindowUpdate::engineDone(const VersionCheckResult& result, UpdateRun::Offer offer)
{
    using Outcome = VersionCheckResult::Outcome;
    if (result.outcome == Outcome::ServiceOff || result.outcome == Outcome::CheckFailed) {
        setStatus(CR
                  + Bi("The on-line update service for Korvel engine is currently unavailable. Please try again "
                       "later.",
                       "Il sistema di aggiornamento on-line per Korvel engine \u00e8 momentaneamente disattivato. "
                       "Riprovare pi\u00f9 tardi."));
    } else if (result.isNewer()) {
        const QString daemon = Host().DaemonBinaryName;
        setStatus(CR + Bi("A new version (", "E' disponibile la versione ") + result.version
                  + Bi(") of ", " del servizio ") + daemon + Bi(" service is available.", ".") + CR
                  + Bi("Click the Update button to download and install it.",
                       "Clicca su Aggiorna per scaricarla ed installarla."));
    }
    showOffer(offer, closeCaption());
}

void WindowUpdate::failed(KR_Updater::Stage stage, const QString& message, UpdateRun::Offer offer)
{
    setStatus(CR
              + Bi("An error occurred during the updating process.",
                   "Si \u00e8 verificato un errore nel processo di aggiornamento.")
              + CR + QStringLiteral("Update stage: ") + KR_Updater::stageName(stage) + CR + message);
    showOffer(offer, closeCaption());
}

void WindowUpdate::stopped(UpdateRun::Offer offer)
{
    showOffer(offer, closeCaption());
}

// ---- module rows ------------------------------------------------------------------------------

void WindowUpdate::modulesStarting()
{
    ProgressUpdateBar->setVisible(true);
    setStatus(CR + checkingModulesLine());
}

void WindowUpdate::modulesFetchingMetadata(const QString& text)
{
    setStatus(CR + checkingModulesLine() + CR + text);
}

void WindowUpdate::modulesRunning(int number, int count, const QString& text)
{
    setStatus(moduleProgressText(checkingModulesLine(), number, count, text));
    setBarMaximum(count);
    ProgressUpdateBar->setValue(number - 1);
}

void WindowUpdate::modulesDone(const ModuleCheckResult& result, bool anyTicked, UpdateRun::Offer offer)
{
    // After a check that failed the closing text never says that everything
    // is up to date: it first says that not everything could be checked.
    const bool someCheckFailed = m_run.someCheckFailed();
    const QString note = someCheckFailed ? notEverythingChecked() + CR : QString();
    if (result.foundUpdates()) {
        if (anyTicked) {
            // The note takes the place of the text's first, empty line.
            setStatus((someCheckFailed ? note : CR)
                      + Bi("Some updates are availables.", "Sono disponibili alcuni aggiornamenti.") + CR
                      + Bi("Select the desired updates and click the Update buton to download end install them.",
                           "Seleziona quelli di interesse e clicca sul bottone Aggiorna per scaricarli ed "
                           "installarli."));
        } else {
            setStatus(note
                      + Bi("Some updates are available but they can't be installed now.",
                           "Sono disponibili alcuni aggiornamenti dei moduli ma non possono essere installati ora.")
                      + CR
                      + Bi("An updated version of Korvel engine (korveld service) is probably needed and it will "
                           "be released as soon as possible.",
                           "Probabilmente \u00e8 necessaria una versione aggiornata di Korvel engine (korveld "
                           "service) che verr\u00e0 rilasciata il prima possibile."));
        }
        showOffer(offer, closeCaption());
    } else {
        if (someCheckFailed)
            setStatus(CR + note
                      + Bi("No newer version was found for the items that could be checked.",
                           "Per gli elementi controllati non \u00e8 stata trovata alcuna versione pi\u00f9 "
                           "recente."));
        else
            setStatus(CR
                      + Bi("All software is already updated at the latest available version.",
                           "Tutto il software \u00e8 aggiornato all'ultima versione disponibile."));
        // This caption is the same in both editions.
        showOffer(offer, QStringLiteral("Close"));
    }
}

void WindowUpdate::downloadStarting()
{
    ProgressUpdateBar->setVisible(true);
    setStatus(CR
              + Bi("Downloading new version of modules and plug-ins...",
                   "Scarico le nuove versioni dei moduli e plug-ins..."));
    setBarMaximum(-1);
    ProgressUpdateBar->setVisible(true);
    SimboloAttesa->setVisible(true);
}

void WindowUpdate::downloadRunning(bool began, int number, int count, const QString& text)
{
    setStatus(moduleProgressText(downloadingModulesLine(), number, count, text));
    if (began) {
        setBarMaximum(count);
        ProgressUpdateBar->setValue(number - 1);
    }
}

void WindowUpdate::downloadDone(const ModuleDownloadResult& result, UpdateRun::Offer offer)
{
    if (!result.failed.isEmpty())
        setStatus(CR
                  + Bi("Some of the selected updates could not be installed.",
                       "Alcuni degli aggiornamenti selezionati non sono stati installati."));
    else
        setStatus(CR
                  + Bi("The selected updates are successfully installed.",
                       "Gli aggiornamenti selezionati sono stati installati con successo."));
    showOffer(offer, closeCaption());
    SimboloAttesa->setVisible(false);
}

} // namespace orv

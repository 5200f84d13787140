#pragma once
// The update window: the modal window in which an update run is shown. It
// lists the application, the engine and the engine's modules with their
// installed and available versions, lets the user tick the modules to update
// and offers one action button whose meaning follows the three pending states
// of its run. It owns its own update engine, which its run (core/UpdateRun.h)
// drives: the window paints each step the run tells it, and does the parts
// that are a window's (the download page, the engine download, the close).
#include "core/KR_Updater.h"
#include "core/UpdateRun.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class QPainter;
class QProgressBar;
class QPushButton;
class QStyleOptionViewItem;
class QWidget;

namespace orv {

class BusySymbol;
class EngineInstallation;
struct EngineInstallResult;
class UpdateListBox;

class WindowUpdate : public QDialog, private UpdateRun::Display {
    Q_OBJECT
public:
    // Makes a new window (settings, controls, opening); it becomes the
    // instance before its opening runs, which starts the update run. The
    // application object's update command makes its window here and holds it.
    static WindowUpdate* openNew();
    // The window's one instance, made by openNew() when none exists.
    static WindowUpdate* instance();
    // The instance, or nullptr; never makes one.
    static WindowUpdate* existing();

    ~WindowUpdate() override;

    // The update run the window shows: its rules decide what follows each
    // end of a stage and each press of the action button, and it holds the
    // pending state of the application, engine and module rows and the
    // records of the list's rows.
    const UpdateRun& updateRun() const { return m_run; }

    // The design size of the content below the menu bar.
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 316;

    // ---- the list's handlers ----
    void ListBoxUpdate_Open();
    bool ListBoxUpdate_CellBackgroundPaint(QPainter& g, int row, int column, int width, int height);
    bool ListBoxUpdate_CellTextPaint(QStyleOptionViewItem& option, int row, int column);
    bool ListBoxUpdate_CellClick(int row, int column, int x, int y);
    void ListBoxUpdate_CellAction(int row, int column);

    // ---- the buttons ----
    void BottoneOK_Action();
    void BottoneAnnulla_Action();

    // ---- the window's events ----
    void Event_Open();
    void Event_Close();
    void Event_EnableMenuItems();

    // Shown instead of opening a download page whose address is refused.
    static QString refusedPageText(const QString& address);

    // The engine download's stall time-out and overall time limit, in
    // milliseconds: 30 seconds without news, 30 minutes in all. The tests
    // shorten the stall time-out before the download starts.
    int downloadStallTimeoutMs() const { return m_downloadStallTimeoutMs; }
    int downloadTimeLimitMs() const { return m_downloadTimeLimitMs; }
    void setDownloadStallTimeoutMs(int ms) { m_downloadStallTimeoutMs = ms; }

    // Every close (the buttons, Escape, the close box) comes here; the first
    // one resets the update engine, ends an engine download still running and
    // forgets the instance. An engine installation still under way is waited
    // for (the program's own close, at a quit), and its result dropped.
    void done(int result) override;
    // Escape and the close box: nothing while the engine is being installed,
    // whose answer the window waits for; otherwise a close.
    void reject() override;
    // True from the end of the engine download until the installation's answer.
    bool installingEngine() const;
    // The installation's answer: the engine row and the status lines.
    void engineInstalled(const EngineInstallResult& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowUpdate();

    // ---- controls, in the order they are made ----
    QPushButton* BottoneOK = nullptr;
    QLabel* LabelStato = nullptr;
    QLabel* Canvas1 = nullptr;
    QPushButton* BottoneAnnulla = nullptr;
    QProgressBar* ProgressUpdateBar = nullptr;
    UpdateListBox* ListBoxUpdate = nullptr;
    KR_Updater* UpdaterEngine = nullptr;
    BusySymbol* SimboloAttesa = nullptr;

    int m_downloadStallTimeoutMs = 30000;
    int m_downloadTimeLimitMs = 30 * 60 * 1000;

    void applyDesign();
    void buildControls();
    void bindEvents();
    // The engine branch of the action button: the engine archive's download
    // and installation.
    void startEngineDownload();

    // Makes the button that Return presses the default one (eventFilter()).
    void showDefaultButton();
    // After the engine installation has ended, "Close" alone leads on.
    void offerOnlyClose();
    void setStatus(const QString& text);
    // A status longer than the area's five lines (a failure that names long
    // paths) takes the room it needs from the top of the list, down to a
    // list that still shows a few rows; a shorter one gives it back.
    void fitStatusArea();
    void setOKCaption(const QString& caption);
    // Shows what a step of the run offers on the action button: enabled,
    // with its caption, the bar hidden. closeCaption is the Close offer's.
    void showOffer(UpdateRun::Offer offer, const QString& closeCaption);
    // The bar's maximum; below 0 the bar shows that it is busy.
    void setBarMaximum(int maximum);
    // What assistive tools hear of a cell of the list, from its row's
    // record: the first cell reads the whole row, the box its module and
    // state, the sixth column what its picture says.
    QString spokenCell(int row, int column) const;
    // The status line of a module event: first line, "(i/n) " and the text.
    static QString moduleProgressText(const QString& firstLine, int number, int count, const QString& text);

    QWidget* m_content = nullptr;
    bool m_closed = false;
    UpdateRun m_run{UpdateRun::Kind::Interactive};

    static QPointer<WindowUpdate> s_instance;
    std::unique_ptr<class EngineDownload> m_download;
    std::unique_ptr<EngineInstallation> m_install;
    void engineDownloadFinished(bool ok, int httpStatus, const QString& errorText);

    // ---- what the run tells the window, one handler for each stage ----
    void rowChanged(int row) override;
    void applicationStarting() override;
    void applicationDone(const VersionCheckResult& result, UpdateRun::Offer offer) override;
    void engineStarting() override;
    void engineDone(const VersionCheckResult& result, UpdateRun::Offer offer) override;
    void modulesStarting() override;
    void modulesFetchingMetadata(const QString& text) override;
    void modulesRunning(int number, int count, const QString& text) override;
    void modulesDone(const ModuleCheckResult& result, bool anyTicked, UpdateRun::Offer offer) override;
    void downloadStarting() override;
    void downloadRunning(bool began, int number, int count, const QString& text) override;
    void downloadDone(const ModuleDownloadResult& result, UpdateRun::Offer offer) override;
    void failed(KR_Updater::Stage stage, const QString& message, UpdateRun::Offer offer) override;
    void stopped(UpdateRun::Offer offer) override;
    void actionChosen(UpdateRun::Next next) override;
};

} // namespace orv

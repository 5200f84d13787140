#pragma once
// The log viewer: the tail of the daemon log and the file's size, refreshed
// 10 ms after opening and then 2 s after the end of each refresh (so that
// refreshes never overlap). The user picks how many lines to see and whether
// the view follows the end of the file; the log can be emptied and shown in
// the file manager. A single-instance window shown modeless by "Show Log...".
#include "core/LogTail.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace orv {

class ModeTimer;
class RulePopupMenu;

class WindowLog : public QWidget {
    Q_OBJECT
public:
    // Makes a new viewer and runs its Open; it becomes the instance before
    // its Open runs. The application object makes its viewer here and holds it.
    static WindowLog* openNew();
    // The single instance, made by openNew() when none exists.
    static WindowLog* instance();
    // The single instance, or nullptr; never creates one.
    static WindowLog* existing();
    // True once the viewer has closed (it is deleted later).
    bool isClosed() const { return m_closed; }

    // ---- handlers ----
    // The refresh: size, title, label, the last lines; re-arms the timer.
    void TimerResoconto_Action();
    // Empties the log file; the next refresh shows it.
    void BottoneCancellaResoconto_Action();
    void PopupMenuLinee_Open();
    // Shows the log file in the file manager.
    void BottoneMostraLog_Action();

    // The number of lines the selected row of PopupMenuLinee asks for.
    int selectedLineCount() const;
    // The daemon log's absolute path; empty without a support folder.
    static QString logFilePath();
    // The bytes of the log the last refresh read (0 when it found the log
    // unchanged): what a refresh costs, for the tests and the benchmark.
    qint64 lastRefreshBytesRead() const { return m_lastBytesRead; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Shown the first time over the main window, centred on it; later
    // showings leave it where the user put it.
    void showEvent(QShowEvent* event) override;
    // Escape closes the viewer, as it closes the other windows.
    void keyPressEvent(QKeyEvent* event) override;

private:
    WindowLog();

    // ---- controls ----
    QCheckBox* AutoScroll = nullptr;
    QLabel* StaticText1 = nullptr;
    RulePopupMenu* PopupMenuLinee = nullptr;
    QPlainTextEdit* FieldLog = nullptr;
    QToolButton* BottoneCancellaResoconto = nullptr;
    QLabel* StaticText2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* LabelLogFileName = nullptr;
    QToolButton* BottoneMostraLog = nullptr;
    ModeTimer* TimerResoconto = nullptr;

    void Event_Open();
    void buildControls();
    void placeControls();
    // The most bytes of the log a refresh reads in the event loop's own
    // turn: a larger tail (a fresh read of a file larger than this, up to
    // the read's own limit, or a growth larger than this) is read beside
    // the event loop, and the refresh goes on with the answer.
    static constexpr qint64 kReadInTurn = 1024 * 1024;
    // Shows a new text. A text of more than kFillSlice characters goes in
    // slice by slice, one slice a turn of the event loop (see Fill); false
    // then, and the refresh ends with its last slice.
    bool showText(const QString& text);
    // The selection and the view's place, saved before the text changes and
    // given back after it as a new text does (the selection's offsets cut to
    // the new text; the end in view, or the same top line).
    struct ViewState {
        int top = 0;
        int selectionStart = 0;
        int selectionLength = 0;
    };
    ViewState saveView() const;
    void restoreView(const ViewState& view);
    // Runs edit on the view's text between the two.
    void keepSelectionAndView(const std::function<void()>& edit);
    // The end of a refresh: the timer armed for the next one.
    void finishRefresh();

    // A text going into the view slice by slice: laying out a text of
    // millions of characters at once would hold the event loop for half a
    // second. Each slice ends at a line end.
    static constexpr qsizetype kFillSlice = 262144;
    struct Fill {
        QString text;
        qsizetype at = 0; // the characters already in
        ViewState view;
    };
    std::optional<Fill> m_fill;
    QTimer m_fillTimer;
    void fillSlice();

    // What a refresh read: the log's path, size, time and file, and the
    // number of lines asked for. A refresh that finds them all unchanged
    // reads nothing.
    struct Stamp {
        QString path;
        bool regular = false;
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds
        quint64 device = 0;
        quint64 inode = 0;
        int lines = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path, int lines);
    // The rest of a refresh that read the tail anew: the text, what the
    // next refresh follows, the title and the label; the refresh ends.
    void showTail(const QString& daemon, const QString& path, const Stamp& stamp, const LogTail& tail);
    void showLabels(const QString& daemon, bool ok, qint64 logSize);

    bool m_refreshing = false;
    bool m_closed = false;
    bool m_placed = false;
    qint64 m_lastBytesRead = 0;
    QString m_shownText; // the text last put in FieldLog
    std::optional<Stamp> m_lastStamp;

    // The log as shown, for a refresh that reads only the lines added since:
    // its path, the number of lines asked for, the last read without its
    // text (the file, its size, where the whole lines shown end in it and
    // the bytes before that end, which prove that the file only grew), the
    // length in the view and the start in the file of each whole line shown,
    // and the length in the view of the last line without a line end.
    struct Shown {
        QString path;
        int lines = 0;
        LogTail read;
        std::deque<qsizetype> lineLengths;
        std::deque<qint64> lineStarts;
        qsizetype partialLength = 0;
        // The lines shown and those the read bound left out, of the lines
        // asked for (a lower bound where the count was: `windowAtLeast`),
        // and the length of the view's first line that says how many were
        // left out, its line end included; 0 when none was.
        qint64 window = 0;
        bool windowAtLeast = false;
        qsizetype cutLength = 0;
    };
    std::optional<Shown> m_shown;
    void follow(const QString& path, const Stamp& stamp, const LogTail& tail);
    // Shows what was added to the log since the last refresh; false, with
    // nothing changed, when the log must be read anew.
    bool showGrowth(const QString& path, const Stamp& stamp, qint64* size);

    // The view's first line when the read bound cut the lines asked for
    // short: the log's cut marker and how many earlier lines were left out
    // (at least as many, with `atLeast`; below 0: not counted).
    static QString cutLine(qint64 leftOut, bool atLeast);

    static QPointer<WindowLog> s_instance;
};

} // namespace orv

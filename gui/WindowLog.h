#pragma once
// The log viewer: the tail of the daemon log and the file's size, refreshed
// 10 ms after opening and then 2 s after the end of each refresh (so that
// refreshes never overlap). The user picks how many lines to see and whether
// the view follows the end of the file; the log can be emptied and shown in
// the file manager. A single-instance window shown modeless by "Show Log...".
#include "core/LogTail.h"

#include <QPointer>
#include <QString>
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
    // The single instance, created (and opened) when none exists.
    static WindowLog* instance();
    // The single instance, or nullptr; never creates one.
    static WindowLog* existing();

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

private:
    WindowLog();
    void Event_Open();
    void buildControls();
    void placeControls();
    void showText(const QString& text);
    // Runs edit on the view's text, then gives back the selection's offsets
    // (cut to the new text) and the view's place as a new text does.
    void keepSelectionAndView(const std::function<void()>& edit);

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

    bool m_refreshing = false;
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
    };
    std::optional<Shown> m_shown;
    void follow(const QString& path, const Stamp& stamp, const LogTail& tail);
    // Shows what was added to the log since the last refresh; false, with
    // nothing changed, when the log must be read anew.
    bool showGrowth(const QString& path, const Stamp& stamp, qint64* size);

    static QPointer<WindowLog> s_instance;
};

} // namespace orv

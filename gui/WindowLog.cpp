#include "gui/WindowLog.h"

#include "platform/Fonts.h"

#include "core/LogTail.h"
#include "gui/AccessibleRoles.h"
#include "gui/AppHost.h"
#include "gui/Pictures.h"
#include "gui/RuleControls.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowPlacement.h"
#include "platform/OutsideFile.h"
#include "platform/Text.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

namespace orv {

namespace {

// The content's laid-out size; controls keep their distances to the
// edges they are locked to from these.
constexpr int kDesignWidth = 398;
constexpr int kDesignHeight = 330;

struct LineRow {
    const char* english;
    const char* italian;
    int lines;
};

// "all lines" is the last 100000 lines, not every line.
constexpr LineRow kLineRows[] = {
    {"last 100 lines", "ultime 100 linee", 100},
    {"last 1.000 lines", "ultime 1.000 linee", 1000},
    {"last 10.000 lines", "ultime 10.000 linee", 10000},
    {"all lines", "tutte le linee", 100000},
};

} // namespace

QPointer<WindowLog> WindowLog::s_instance;

WindowLog* WindowLog::openNew()
{
    auto* w = new WindowLog();
    // Registered before its Open runs.
    s_instance = w;
    w->Event_Open();
    return w;
}

WindowLog* WindowLog::instance()
{
    if (!s_instance)
        openNew();
    return s_instance;
}

WindowLog* WindowLog::existing()
{
    return s_instance;
}

WindowLog::WindowLog()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowLog"));
    // A document window, resizable, with close, minimise and zoom boxes.
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Resoconto"));
    setMinimumSize(kDesignWidth, 100);
    setMaximumSize(32000, 32000);
    resize(kDesignWidth, kDesignHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    buildControls();
    PopupMenuLinee_Open();
    placeControls();
    // A window of its own: heard as one, by its title.
    hearAs(this, QAccessible::Window);
    // It opens on the log's text, where a stray Space or Return changes
    // nothing (the box before it would stop the scrolling); showEvent()
    // has the focus frame drawn.
    FieldLog->setFocus(Qt::OtherFocusReason);
}

void WindowLog::buildControls()
{
    AutoScroll = new QCheckBox(QStringLiteral("Auto scroll text"), this);
    AutoScroll->setObjectName(QStringLiteral("AutoScroll"));
    AutoScroll->setFont(pixelFont(10));
    AutoScroll->setChecked(true);

    StaticText1 = new QLabel(QStringLiteral("View:"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setFont(pixelFont(11));
    StaticText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    PopupMenuLinee = new RulePopupMenu(QStringLiteral("PopupMenuLinee"), this);
    PopupMenuLinee->setFont(pixelFont(11));
    StaticText1->setBuddy(PopupMenuLinee);

    FieldLog = new QPlainTextEdit(this);
    FieldLog->setObjectName(QStringLiteral("FieldLog"));
    FieldLog->setAccessibleName(Bi("Log", "Resoconto"));
    FieldLog->setReadOnly(true);
    FieldLog->setFont(pixelFont(9));
    FieldLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FieldLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FieldLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FieldLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Nothing of a read-only view is undone: its changes are not recorded.
    FieldLog->setUndoRedoEnabled(false);
    {
        QPalette pal = FieldLog->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        FieldLog->setPalette(pal);
    }

    BottoneCancellaResoconto = new QToolButton(this);
    BottoneCancellaResoconto->setObjectName(QStringLiteral("BottoneCancellaResoconto"));
    BottoneCancellaResoconto->setText(QStringLiteral("Delete"));
    BottoneCancellaResoconto->setIcon(QIcon(elimina()));
    BottoneCancellaResoconto->setIconSize(QSize(16, 16));
    BottoneCancellaResoconto->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BottoneCancellaResoconto->setFont(pixelFont(10));
    connect(BottoneCancellaResoconto, &QToolButton::clicked, this, [this] { BottoneCancellaResoconto_Action(); });

    StaticText2 = new QLabel(QStringLiteral("File:"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setTextFormat(Qt::PlainText);
    StaticText2->setFont(pixelFont(11, true));

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));

    LabelLogFileName = new QLabel(GroupBox1);
    LabelLogFileName->setObjectName(QStringLiteral("LabelLogFileName"));
    LabelLogFileName->setTextFormat(Qt::PlainText);
    LabelLogFileName->setFont(pixelFont(11, true));
    LabelLogFileName->setGeometry(173 - 166, 305 - 303, 176, 20);

    BottoneMostraLog = new QToolButton(this);
    BottoneMostraLog->setObjectName(QStringLiteral("BottoneMostraLog"));
    // A picture alone: its tool tip says what it does, and so does its name.
    BottoneMostraLog->setToolTip(Bi("Show the log file", "Mostra il file del resoconto"));
    BottoneMostraLog->setAccessibleName(BottoneMostraLog->toolTip());
    BottoneMostraLog->setIcon(QIcon(lente()));
    BottoneMostraLog->setIconSize(QSize(16, 16));
    BottoneMostraLog->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(BottoneMostraLog, &QToolButton::clicked, this, [this] { BottoneMostraLog_Action(); });

    TimerResoconto = new ModeTimer(this);
    TimerResoconto->setObjectName(QStringLiteral("TimerResoconto"));
    TimerResoconto->setPeriod(1000);
    TimerResoconto->setMode(ModeTimer::Mode::Off);
    TimerResoconto->onAction = [this] { TimerResoconto_Action(); };

    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, [this] { fillSlice(); });
}

void WindowLog::placeControls()
{
    // Distances to the right and bottom edges stay as designed.
    const int dx = width() - kDesignWidth;
    const int dy = height() - kDesignHeight;
    AutoScroll->setGeometry(6, 6, 140, 20);
    StaticText1->setGeometry(171 + dx, 6, 66, 20);
    PopupMenuLinee->setGeometry(239 + dx, 6, 142, 20);
    FieldLog->setGeometry(1, 30, 398 + dx, 269 + dy);
    BottoneCancellaResoconto->setGeometry(6, 304 + dy, 80, 21);
    // One pixel wider than designed, to the left: the bold "File:" is 27 wide.
    StaticText2->setGeometry(139 + dx, 305 + dy, 27, 20);
    GroupBox1->setGeometry(166 + dx, 303 + dy, 186, 24);
    BottoneMostraLog->setGeometry(356 + dx, 305 + dy, 21, 21);
}

void WindowLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void WindowLog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    // The focus frame shows from the opening, as after a Tab (showing a
    // window clears the mark, so it is set here).
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (const WindowCtrl* main = HostExists() ? Host().mainWindow() : nullptr)
        placeOver(this, main);
}

void WindowLog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowLog::PopupMenuLinee_Open()
{
    PopupMenuLinee->clear();
    for (const LineRow& row : kLineRows)
        PopupMenuLinee->AddRow(Bi(row.english, row.italian), QString::number(row.lines));
    PopupMenuLinee->setCurrentIndex(0);
}

void WindowLog::Event_Open()
{
    // The first refresh comes 10 ms after opening.
    TimerResoconto->setPeriod(10);
    TimerResoconto->setMode(ModeTimer::Mode::OneShot);
}

int WindowLog::selectedLineCount() const
{
    const int row = PopupMenuLinee->ListIndex();
    return row >= 0 ? PopupMenuLinee->RowTag(row).toInt() : 0;
}

QString WindowLog::logFilePath()
{
    const AppHost& app = Host();
    if (app.WorkingMacDir.isEmpty() || app.DaemonBinaryName.isEmpty())
        return QString();
    return app.supportPath(app.DaemonBinaryName + QStringLiteral(".log"));
}

void WindowLog::TimerResoconto_Action()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const QString daemon = Host().DaemonBinaryName;
    const QString path = logFilePath();
    const Stamp stamp = stampOf(path, selectedLineCount());
    m_lastBytesRead = 0;
    if (m_lastStamp && *m_lastStamp == stamp) {
        // Nothing changed since the last refresh: what is shown still holds,
        // and the view follows the end as a refresh does.
        if (AutoScroll->isChecked())
            FieldLog->verticalScrollBar()->setValue(FieldLog->verticalScrollBar()->maximum());
        m_refreshing = false;
        TimerResoconto->setPeriod(2000);
        TimerResoconto->setMode(ModeTimer::Mode::OneShot);
        return;
    }
    m_lastStamp = stamp;

    // A log that only grew: the lines added are read and shown. Anything
    // else: its tail is read anew.
    qint64 logSize = -1;
    if (showGrowth(path, stamp, &logSize)) {
        showLabels(daemon, true, logSize);
        finishRefresh();
        return;
    }
    // A tail that may take more than kReadInTurn bytes is read beside the
    // event loop; the refresh goes on with its answer.
    if (qMin(stamp.size, kLogTailByteLimit) > kReadInTurn) {
        readLogTailLater(path, stamp.lines, this, [this, daemon, path, stamp](const LogTail& tail) {
            if (!m_closed)
                showTail(daemon, path, stamp, tail);
        });
        return;
    }
    showTail(daemon, path, stamp, readLogTail(path, stamp.lines));
}

QString WindowLog::cutLine(qint64 leftOut, bool atLeast)
{
    const QString marker = QString::fromUtf8(kLogLineCutMarker).trimmed();
    if (leftOut < 0)
        return marker
               + Bi(" The view reads at most the log's last 12 MiB, and begins inside a line",
                    " La vista legge al massimo gli ultimi 12 MiB del resoconto, e comincia a metà di una linea");
    // Thousands with a point, as the line-count menu writes them.
    QString number = QString::number(leftOut);
    for (qsizetype at = number.size() - 3; at > 0; at -= 3)
        number.insert(at, QLatin1Char('.'));
    if (atLeast)
        return marker
               + Bi(" At least %1 earlier lines left out: the view reads at most the log's last 12 MiB",
                    " Almeno %1 linee precedenti omesse: la vista legge al massimo gli ultimi 12 MiB del resoconto")
                     .arg(number);
    if (leftOut == 1)
        return marker
               + Bi(" 1 earlier line left out: the view reads at most the log's last 12 MiB",
                    " 1 linea precedente omessa: la vista legge al massimo gli ultimi 12 MiB del resoconto");
    return marker
           + Bi(" %1 earlier lines left out: the view reads at most the log's last 12 MiB",
                " %1 linee precedenti omesse: la vista legge al massimo gli ultimi 12 MiB del resoconto")
                 .arg(number);
}

void WindowLog::showTail(const QString& daemon, const QString& path, const Stamp& stamp, const LogTail& tail)
{
    m_lastBytesRead += tail.bytesRead;
    // A tail the read bound cut short opens with a line that says so.
    QString text = tail.ok ? tail.text : QString();
    if (tail.ok && tail.limited)
        text.prepend(cutLine(tail.linesLeftOut, tail.linesLeftOutAtLeast) + QLatin1Char('\n'));
    const bool shown = showText(text);
    follow(path, stamp, tail);
    showLabels(daemon, tail.ok, tail.size);
    // A text still going in ends the refresh with its last slice.
    if (shown)
        finishRefresh();
}

void WindowLog::showLabels(const QString& daemon, bool ok, qint64 logSize)
{
    const QString size = ok ? humanReadableSize(logSize) : QString();
    setWindowTitle(Bi("%1 Log", "Resoconto %1").arg(daemon));
    LabelLogFileName->setText(daemon + QStringLiteral(".log (") + size + QStringLiteral(" bytes)"));
}

void WindowLog::finishRefresh()
{
    m_refreshing = false;
    // The next refresh comes 2 s after the end of this one.
    TimerResoconto->setPeriod(2000);
    TimerResoconto->setMode(ModeTimer::Mode::OneShot);
}

WindowLog::Stamp WindowLog::stampOf(const QString& path, int lines)
{
    Stamp stamp;
    stamp.path = path;
    stamp.lines = lines;
    struct stat st {};
    if (!path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.regular = true;
        stamp.size = st.st_size;
        stamp.modified = modifiedNanoseconds(st);
        stamp.device = quint64(st.st_dev);
        stamp.inode = quint64(st.st_ino);
    }
    return stamp;
}

void WindowLog::follow(const QString& path, const Stamp& stamp, const LogTail& tail)
{
    m_shown.reset();
    if (!tail.ok || !stamp.regular || stamp.size != tail.size || tail.linesLeftOut < 0)
        return;
    Shown shown;
    shown.path = path;
    shown.lines = stamp.lines;
    shown.read = tail;
    shown.read.text.clear();
    shown.read.lineEnds.clear();
    shown.read.lineStarts.clear();
    shown.lineStarts.assign(tail.lineStarts.cbegin(), tail.lineStarts.cend());
    qsizetype at = 0;
    for (const qsizetype end : tail.lineEnds) {
        shown.lineLengths.push_back(end - at);
        at = end;
    }
    shown.partialLength = tail.text.size() - at;
    shown.window = qint64(tail.lineEnds.size()) + (shown.partialLength > 0 ? 1 : 0);
    if (tail.limited) {
        shown.window += tail.linesLeftOut;
        shown.windowAtLeast = tail.linesLeftOutAtLeast;
        shown.cutLength = m_shownText.size() - tail.text.size();
    }
    m_shown = std::move(shown);
}

bool WindowLog::showGrowth(const QString& path, const Stamp& stamp, qint64* size)
{
    // Growth is taken only where it is proved: the same file (its device and
    // inode, checked on the file readLogFrom opens, not on this look), larger,
    // the bytes before the end of the lines shown unchanged.
    if (!m_shown || !stamp.regular || m_shown->path != path || m_shown->lines != stamp.lines
        || stamp.size <= m_shown->read.size)
        return false; // a log that did not grow was written anew
    if (stamp.size - m_shown->read.wholeEnd > kReadInTurn)
        return false; // grown by more than is read in the event loop's turn: read anew beside it
    const LogTail added = readLogFrom(path, m_shown->read);
    m_lastBytesRead += added.bytesRead;
    if (!added.ok || added.size != stamp.size)
        return false;
    const qsizetype newLines = added.lineEnds.size();
    const qsizetype wholeLength = newLines ? added.lineEnds.last() : 0;
    const qsizetype partial = added.text.size() - wholeLength;
    // A last line without a line break counts as a line.
    const qsizetype keep = qsizetype(stamp.lines) - (partial > 0 ? 1 : 0);
    if (newLines > keep)
        return false; // more than is shown: the tail is read anew
    Shown& shown = *m_shown;
    const qsizetype whole = qsizetype(shown.lineLengths.size());
    // A fresh read takes at most kLogTailByteLimit bytes from the end and
    // begins after the first line end among them: the lines shown that
    // begin before that go as well.
    const qint64 firstKept = added.size > kLogTailByteLimit ? added.size - kLogTailByteLimit + 1 : 0;
    qsizetype beyondLimit = 0;
    while (beyondLimit < whole && shown.lineStarts[size_t(beyondLimit)] < firstKept)
        ++beyondLimit;
    if ((newLines > 0 && added.lineStarts.first() < firstKept) || (whole > 0 && beyondLimit == whole && newLines == 0))
        return false; // not one whole line would be left: the tail is read anew
    const qsizetype drop = qMax(beyondLimit, qMax<qsizetype>(0, whole + newLines - keep));
    qsizetype dropLength = 0;
    for (qsizetype i = 0; i < drop; ++i)
        dropLength += shown.lineLengths[size_t(i)];
    // The lines asked for that the view holds or left out, and so the
    // first line that says how many it left out.
    const qint64 shownAfter = qint64(whole - drop + newLines) + (partial > 0 ? 1 : 0);
    const qint64 grownBy = qint64(newLines) + (partial > 0 ? 1 : 0) - (shown.partialLength > 0 ? 1 : 0);
    const qint64 window = qMin<qint64>(stamp.lines, shown.window + grownBy);
    const bool windowAtLeast = shown.windowAtLeast && window < stamp.lines;
    qint64 leftOut = window - shownAfter;
    if (windowAtLeast)
        leftOut = qMax<qint64>(leftOut, 1);
    const QString cut = leftOut > 0 ? cutLine(leftOut, windowAtLeast) + QLatin1Char('\n') : QString();

    keepSelectionAndView([&] {
        QTextDocument* document = FieldLog->document();
        QTextCursor cursor(document);
        if (shown.partialLength > 0) {
            cursor.setPosition(int(m_shownText.size() - shown.partialLength));
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(added.text);
        if (dropLength > 0) {
            cursor.setPosition(int(shown.cutLength));
            cursor.setPosition(int(shown.cutLength + dropLength), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (m_shownText.first(shown.cutLength) != cut) {
            cursor.setPosition(0);
            cursor.setPosition(int(shown.cutLength), QTextCursor::KeepAnchor);
            cursor.insertText(cut);
        }
        m_shownText.chop(shown.partialLength);
        m_shownText += added.text;
        m_shownText.remove(shown.cutLength, dropLength);
        m_shownText.replace(0, shown.cutLength, cut);
    });

    for (qsizetype i = 0; i < drop; ++i) {
        shown.lineLengths.pop_front();
        shown.lineStarts.pop_front();
    }
    qsizetype at = 0;
    for (const qsizetype end : added.lineEnds) {
        shown.lineLengths.push_back(end - at);
        at = end;
    }
    shown.lineStarts.insert(shown.lineStarts.end(), added.lineStarts.cbegin(), added.lineStarts.cend());
    shown.partialLength = partial;
    shown.window = window;
    shown.windowAtLeast = windowAtLeast;
    shown.cutLength = cut.size();
    shown.read = added;
    shown.read.text.clear();
    shown.read.lineEnds.clear();
    shown.read.lineStarts.clear();
    *size = added.size;
    return true;
}

WindowLog::ViewState WindowLog::saveView() const
{
    const QTextCursor old = FieldLog->textCursor();
    return {FieldLog->verticalScrollBar()->value(), old.selectionStart(), old.selectionEnd() - old.selectionStart()};
}

void WindowLog::restoreView(const ViewState& view)
{
    // The selection keeps its offsets, cut to the new text.
    const int length = int(m_shownText.size());
    QTextCursor cursor(FieldLog->document());
    const int start = qBound(0, view.selectionStart, length);
    cursor.setPosition(start);
    cursor.setPosition(qBound(start, view.selectionStart + view.selectionLength, length), QTextCursor::KeepAnchor);
    FieldLog->setTextCursor(cursor);
    QScrollBar* bar = FieldLog->verticalScrollBar();
    if (!AutoScroll->isChecked())
        bar->setValue(view.top); // the same top line, as far as the new text reaches
    else
        bar->setValue(bar->maximum());
}

void WindowLog::keepSelectionAndView(const std::function<void()>& edit)
{
    const ViewState view = saveView();
    edit();
    restoreView(view);
}

bool WindowLog::showText(const QString& text)
{
    // An unchanged text is left alone: selection and view stay as they are.
    if (text == m_shownText) {
        if (AutoScroll->isChecked())
            FieldLog->verticalScrollBar()->setValue(FieldLog->verticalScrollBar()->maximum());
        return true;
    }
    if (text.size() <= kFillSlice) {
        keepSelectionAndView([&] {
            FieldLog->setPlainText(text);
            m_shownText = text;
        });
        return true;
    }
    // The selection and the view are saved now and given back once the
    // whole text is in.
    m_fill = Fill{text, 0, saveView()};
    m_shownText = text;
    fillSlice();
    return false;
}

void WindowLog::fillSlice()
{
    if (!m_fill)
        return;
    Fill& fill = *m_fill;
    qsizetype end = qMin(fill.text.size(), fill.at + kFillSlice);
    if (end < fill.text.size()) {
        const qsizetype lineEnd = fill.text.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (lineEnd >= fill.at)
            end = lineEnd + 1;
    }
    // The first slice replaces the text shown; the others go after it.
    if (fill.at == 0) {
        FieldLog->setPlainText(fill.text.first(end));
    } else {
        QTextCursor cursor(FieldLog->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(fill.text.sliced(fill.at, end - fill.at));
    }
    fill.at = end;
    if (fill.at < fill.text.size()) {
        // A timer, not a queued call: input, painting and the other timers
        // come before the next slice.
        m_fillTimer.start();
        return;
    }
    const ViewState view = fill.view;
    m_fill.reset();
    restoreView(view);
    finishRefresh();
}

void WindowLog::BottoneCancellaResoconto_Action()
{
    // The next refresh shows the emptied log.
    const AppHost& app = Host();
    if (!emptyLogFile(app.WorkingMacDir, app.DaemonBinaryName + QStringLiteral(".log")))
        qWarning("WindowLog: the log file was not emptied (missing support folder, or not a regular file)");
}

void WindowLog::BottoneMostraLog_Action()
{
    Host().MostraFileResoconto(Host().DaemonBinaryName + QStringLiteral(".log"));
}

void WindowLog::closeEvent(QCloseEvent* event)
{
    // Closing ends the instance and its refresh (a text still going in
    // too); the next showing makes a new one.
    m_closed = true;
    m_fill.reset();
    m_fillTimer.stop();
    TimerResoconto->setMode(ModeTimer::Mode::Off);
    if (s_instance == this)
        s_instance = nullptr;
    event->accept();
}

} // namespace orv

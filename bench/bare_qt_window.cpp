// The baseline of the start-up and idle benchmarks: a bare Qt Widgets program
// showing one main window with a label, and nothing else.
//
//   bare-qt-window                     shows the window and runs until ended
//   bare-qt-window --quit-after-shown  quits once the window has been drawn
//
// With ORVANTA_TRACE_STARTUP set it writes the same lines to standard error as
// Orvanta does, both once its label has first been drawn:
//   orvanta-trace: first-window <CLOCK_MONOTONIC nanoseconds>
//   orvanta-trace: first-status-display <CLOCK_MONOTONIC nanoseconds>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Notes the label's first paint, after it has been painted.
class FirstPaint final : public QObject {
public:
    FirstPaint(QLabel* label, bool trace, bool quit) : m_label(label), m_trace(trace), m_quit(quit) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_label || event->type() != QEvent::Paint || m_done)
            return false;
        m_done = true;
        m_label->removeEventFilter(this);
        QCoreApplication::sendEvent(m_label, event); // paint now, then note the time
        if (m_trace) {
            const long long now = monotonicNs();
            std::fprintf(stderr, "orvanta-trace: first-window %lld\norvanta-trace: first-status-display %lld\n", now,
                         now);
            std::fflush(stderr);
        }
        if (m_quit)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    }

private:
    QLabel* m_label;
    bool m_trace;
    bool m_quit;
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    bool quitAfterShown = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after-shown") == 0)
            quitAfterShown = true;
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    auto* label = new QLabel(QStringLiteral("korveld service is not running"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(404, 120);

    FirstPaint watcher(label, !qEnvironmentVariableIsEmpty("ORVANTA_TRACE_STARTUP"), quitAfterShown);
    label->installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

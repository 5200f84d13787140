/*
 * Shares one log window holding a read-only text area. instance() builds it on demand, existing()
 * returns it or null, and closing it both deletes the window and clears the shared pointer, so the
 * next instance() builds a fresh one.
 */
#include "windows/WindowLog.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace orv {

QPointer<WindowLog> WindowLog::s_instance;

WindowLog* WindowLog::instance()
{
    if (!s_instance)
        s_instance = new WindowLog();
    return s_instance;
}

WindowLog* WindowLog::existing()
{
    return s_instance;
}

WindowLog::WindowLog()
{
    // The window is deleted once closed, so its text does not outlive the closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowLog"));
    setWindowTitle(QStringLiteral("Resoconto"));
    resize(398, 330);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    EditResoconto = new QPlainTextEdit(this);
    EditResoconto->setObjectName(QStringLiteral("EditResoconto"));
    EditResoconto->setAccessibleName(QStringLiteral("EditResoconto"));
    EditResoconto->setReadOnly(true);
    layout->addWidget(EditResoconto);
}

void WindowLog::closeEvent(QCloseEvent* event)
{
    // Closing ends the instance; the next showing makes a new one.
    if (s_instance == this)
        s_instance = nullptr;
    event->accept();
}

} // namespace orv

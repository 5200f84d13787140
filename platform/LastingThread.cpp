/*
 * Starts a named thread whose worker object receives queued work and is deleted when the thread
 * finishes.
 */
#include "platform/LastingThread.h"

#include <QDeadlineTimer>
#include <QThread>

namespace orv {

LastingThread::LastingThread(const QString& name, int endWaitMs) : m_endWaitMs(endWaitMs)
{
    m_thread = new QThread;
    m_thread->setObjectName(name);
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    // A direct connection, so the deletion is requested from the finishing thread itself.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater, Qt::DirectConnection);
    m_thread->start();
}

LastingThread::~LastingThread()
{
    m_thread->quit();
    // Past the wait the QThread is left undeleted, so a thread still running is not destroyed.
    if (m_thread->wait(QDeadlineTimer(m_endWaitMs)))
        delete m_thread;
}

} // namespace orv

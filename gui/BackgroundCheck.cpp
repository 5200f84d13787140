// The main window's background update check: a quiet run of the application,
// engine and module checks that only tells, on the update-status button,
// whether anything newer exists. It ends at the first thing found; what runs
// after each check is the background run's rule (core/UpdateRun.h), which the
// application object binds to its background engine; this file only shows
// the run.
#include "core/KR_Updater.h"
#include "gui/AppHost.h"
#include "gui/BusySymbol.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"

#include <QIcon>
#include <QPushButton>

namespace orv {

void connectBackgroundCheck(WindowCtrl* w)
{
    KR_Updater* engine = &w->m_services.updater;
    // Direct connections: each handler runs inside the engine operation that
    // raised its event, and may call back into the engine.
    QObject::connect(engine, &KR_Updater::stageStarted, w, &WindowCtrl::UpdaterEngine_stageStarted,
                     Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::moduleStarted, w, &WindowCtrl::UpdaterEngine_moduleStarted,
                     Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::UpdateProcessStopped, w, &WindowCtrl::UpdaterEngine_UpdateProcessStopped,
                     Qt::DirectConnection);
    QObject::connect(w->BottoneStatoAggiornamento, &QPushButton::clicked, w,
                     [w] { w->BottoneStatoAggiornamento_Action(); });
}

void WindowCtrl::BottoneStatoAggiornamento_Action()
{
    Host().CheckUpdate();
}

void WindowCtrl::UpdaterEngine_stageStarted(KR_Updater::Stage stage, const QString& text)
{
    Q_UNUSED(text);
    // The button shows the run from its first stage on.
    if (stage != KR_Updater::Stage::ApplicationStarting)
        return;
    BottoneStatoAggiornamento->setText(Bi("Checking for updates...", "Verifico aggiornamenti..."));
    BottoneStatoAggiornamento->setIcon(QIcon(iconasitoweb()));
    BottoneStatoAggiornamento->setEnabled(false);
    BottoneStatoAggiornamento->setVisible(true);
    SimboloVerificaAggiornamentoInCorso->setVisible(true);
}

void WindowCtrl::UpdaterEngine_moduleStarted(KR_Updater::Stage stage, const QString& name, int number, int count,
                                             const QString& text)
{
    Q_UNUSED(name);
    Q_UNUSED(text);
    if (stage != KR_Updater::Stage::ModulesRunning)
        return;
    BottoneStatoAggiornamento->setText(Bi("Checking for updates... (", "Verifico aggiornamenti... (")
                                       + QString::number(number) + QLatin1Char('/') + QString::number(count)
                                       + QLatin1Char(')'));
}

void WindowCtrl::UpdaterEngine_UpdateProcessStopped()
{
    if (m_services.updater.SomeUpdatesAvailables()) {
        BottoneStatoAggiornamento->setText(Bi("Updates availables...", "Aggiornamenti disponibili..."));
        if (GetPID() == -1)
            BottoneStatoAggiornamento->setEnabled(true);
        BottoneStatoAggiornamento->setIcon(QIcon(alert()));
    } else {
        BottoneStatoAggiornamento->setVisible(false);
        BottoneStatoAggiornamento->setText(QStringLiteral("no update"));
        BottoneStatoAggiornamento->setIcon(QIcon());
        BottoneStatoAggiornamento->setEnabled(false);
    }
    SimboloVerificaAggiornamentoInCorso->setVisible(false);
}

} // namespace orv

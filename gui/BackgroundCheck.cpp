// The main window's background update check: a quiet run of the application,
// engine and module checks that only tells, on the update-status button,
// whether anything newer exists. It ends at the first thing found.
#include "gui/BusySymbol.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "gui/AppHost.h"
#include "gui/Pictures.h"
#include "core/KR_Updater.h"

#include <QIcon>
#include <QPushButton>

namespace orv {

void connectBackgroundCheck(WindowCtrl* w)
{
    KR_Updater* engine = w->UpdaterEngine;
    // Direct connections: each handler runs inside the engine operation that
    // raised its event, and may call back into the engine.
    QObject::connect(engine, &KR_Updater::stageStarted, w, &WindowCtrl::UpdaterEngine_stageStarted,
                     Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::stageDone, w, &WindowCtrl::UpdaterEngine_stageDone, Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::moduleStarted, w, &WindowCtrl::UpdaterEngine_moduleStarted,
                     Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::module_check_done, w, &WindowCtrl::UpdaterEngine_module_check_done,
                     Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::UpdateProcessStopped, w, &WindowCtrl::UpdaterEngine_UpdateProcessStopped,
                     Qt::DirectConnection);
    QObject::connect(engine, &KR_Updater::UpdateProcessError, w, &WindowCtrl::UpdaterEngine_UpdateProcessError,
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

void WindowCtrl::UpdaterEngine_stageDone(KR_Updater::Stage stage, const QString& result, const QString& text)
{
    Q_UNUSED(text);
    using Stage = KR_Updater::Stage;
    const bool nothingNewer = result == Pending::ServiceOff || result == Pending::Nothing;
    if (stage == Stage::ApplicationDone && nothingNewer)
        UpdaterEngine->CheckUpdate_Engine();
    else if (stage == Stage::EngineDone && nothingNewer)
        UpdaterEngine->CheckUpdate_Modules();
    else if (stage != Stage::DownloadDone) // the background engine never downloads
        UpdaterEngine->StopUpdateProcess();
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

void WindowCtrl::UpdaterEngine_module_check_done(const QString& name)
{
    Q_UNUSED(name);
    // The first module with an update ends the run.
    UpdaterEngine->StopUpdateProcess();
}

void WindowCtrl::UpdaterEngine_UpdateProcessStopped()
{
    if (UpdaterEngine->SomeUpdatesAvailables) {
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

void WindowCtrl::UpdaterEngine_UpdateProcessError(KR_Updater::Stage stage, const QString& message)
{
    // The background check never shows its errors: a failed check is passed
    // over and the run goes on with the next one.
    Q_UNUSED(message);
    using Run = KR_Updater::Run;
    switch (KR_Updater::runOf(stage)) {
    case Run::ApplicationCheck: UpdaterEngine->CheckUpdate_Engine(); break;
    case Run::EngineCheck: UpdaterEngine->CheckUpdate_Modules(); break;
    case Run::ModulesCheck:
        if (stage != KR_Updater::Stage::ModulesRunning)
            UpdaterEngine->StopUpdateProcess();
        break;
    case Run::None:
    case Run::ModulesDownload: break;
    }
}

} // namespace orv

// The rules bound to the main window's controls: the options view, the daemon
// options of the "korveld service" page and the application options of the
// "Orvanta" page. Every rule runs synchronously when its control's value is
// set, so rules that set other controls run theirs nested.
#include "core/DaemonSupervisor.h"
#include "core/KR_Updater.h"
#include "core/Options.h"
#include "core/ProxyPasswordGate.h"
#include "gui/AppHost.h"
#include "gui/BusySymbol.h"
#include "gui/PluginListModel.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Tray.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace orv {

// ---- options view ------------------------------------------------------------

void WindowCtrl::Separator1_Open()
{
    if (!kItalianEdition)
        Separator1->move(105, Separator1->y());
}

void WindowCtrl::TriangoloOpzioni_Action()
{
    CommutaVistaOpzioni();
}

// ---- daemon options ------------------------------------------------------------

// Each daemon option's box has the options' table's rule, bound when the
// controls are found (gui/OptionControls.cpp): the controls of the options
// under it follow it.

void WindowCtrl::MenuFormatoResoconto_Open()
{
    MenuFormatoResoconto->AddRow(QStringLiteral("Standard (-v)"), QStringLiteral("-v"));
    MenuFormatoResoconto->AddRow(Bi("Detailed (-w)", "Dettagliato (-w)"), QStringLiteral("-w"));
    MenuFormatoResoconto->setListIndex(0);
}

void WindowCtrl::BottoneParametri_Action()
{
    Shell& shell = Platform::shell();
    const AppHost& app = Host();
    QString usage;
    if (!app.WorkingMacDir.isEmpty()) {
        const QString daemon = app.daemonPath();
        const ShellResult r = shell.run(daemon, {QStringLiteral("-h")}, app.WorkingMacDir, 10000);
        usage = r.output;
        // The support folder's path is not escaped here, so the daemon's plain
        // path is the path itself.
        usage.replace(daemon, QStringLiteral("./") + app.DaemonBinaryName);
    }
    // The usage text is laid out in columns: a fixed-pitch font keeps them.
    MessageBoxRequest box;
    box.icon = MessageBoxRequest::Icon::None;
    box.title = Bi("Parameters list", "Elenco dei parametri");
    box.text = usage;
    box.buttons = {QStringLiteral("OK")};
    box.fixedPitch = true;
    Platform::dialogs().ask(box);
}

void WindowCtrl::StaticText1_Open()
{
    StaticText1->setText(Bi("(if the service doesn't start show the log for details on the error)",
                            "(se il servizio non si avvia visualizza il resoconto per le info sugli eventuali "
                            "errori)"));
}

// ---- application options ----------------------------------------------------------

void WindowCtrl::CheckAvvioAuto_Open()
{
    const QString name = Host().AppName;
    CheckAvvioAuto->setText(
        Bi("Auto start service when %1 is opened", "Avvio automatico del servizio all'apertura di %1").arg(name));
}

void WindowCtrl::CheckChiudiAppDopoAvvio_Open()
{
    const QString name = Host().AppName;
    CheckChiudiAppDopoAvvio->setText(
        Bi("Quit %1 after starting the service", "Esci da %1 dopo aver avviato il servizio").arg(name));
}

void WindowCtrl::CheckArrestoAuto_Open()
{
    const QString name = Host().AppName;
    CheckArrestoAuto->setText(
        Bi("Auto stop service when %1 is being closed", "Arresto automatico del servizio alla chiusura di %1")
            .arg(name));
}

void WindowCtrl::CheckRiavvioAuto_Open()
{
    const QString name = Host().AppName;
    CheckRiavvioAuto->setText(Bi("Keep service alive while %1 is opened (crash-safe)",
                                 "Mantieni attivo il servizio finché %1 è aperto (crash-safe)")
                                  .arg(name));
}

void WindowCtrl::CheckNascondiFinestra_Open()
{
    if (!kItalianEdition)
        CheckNascondiFinestra->setText(QStringLiteral("Hide this window after starting the service"));
}

void WindowCtrl::CheckVisualizzaMenu_Open()
{
    const QString name = Host().AppName;
    CheckVisualizzaMenu->setText(
        Bi("Show %1 menu on the status bar", "Visualizza il menu %1 nella barra dei menu").arg(name));
}

void WindowCtrl::CheckDisabilitaSegnalazioneAggiornamenti_Open()
{
    if (!kItalianEdition)
        CheckDisabilitaSegnalazioneAggiornamenti->setText(
            QStringLiteral("Automatically notify for available on-line updates"));
}

// The automatic stop and the quit after start exclude each other: `a` is the
// box whose rule runs.
void WindowCtrl::excludeEachOther(RuleCheckBox* a, RuleCheckBox* b)
{
    if (a->Value()) {
        b->setValue(false); // b's rule enables a again
        b->setEnabled(false);
    } else {
        b->setEnabled(true);
    }
}

void WindowCtrl::CheckArrestoAuto_Action()
{
    excludeEachOther(CheckArrestoAuto, CheckChiudiAppDopoAvvio);
}

void WindowCtrl::CheckChiudiAppDopoAvvio_Action()
{
    excludeEachOther(CheckChiudiAppDopoAvvio, CheckArrestoAuto);
}

void WindowCtrl::CheckVisualizzaMenu_Action()
{
    if (CheckVisualizzaMenu->Value()) {
        if (!Host().readingPreferences())
            Host().CreaMenuStato();
    } else if (TrayItem* item = Host().StatusItem) {
        item->close();
    }
    showWindow();
}

void WindowCtrl::CheckDisabilitaSegnalazioneAggiornamenti_Action()
{
    if (CheckDisabilitaSegnalazioneAggiornamenti->Value()) {
        // The check goes through the proxy with its password: the gate
        // holds it while the keyring's answer is awaited.
        if (!m_services.passwordGate.updateCheckMayRun())
            return;
        m_services.updater.setFastCheckMode(true);
        m_services.updater.StartUpdateCheck();
    } else {
        m_services.passwordGate.drop(ProxyPasswordGate::Waiter::UpdateCheck);
        BottoneStatoAggiornamento->setVisible(false);
        SimboloVerificaAggiornamentoInCorso->setVisible(false);
        m_services.updater.ResetUpdateProcess();
    }
}

// ---- plug-in list -----------------------------------------------------------------

void WindowCtrl::ListBoxPlugIns_Open()
{
    m_pluginModel->setHeaderData(ColumnName, Qt::Horizontal, Bi("Name", "Nome"));
    m_pluginModel->setHeaderData(ColumnVersion, Qt::Horizontal, Bi("Version", "Versione"));
}

} // namespace orv

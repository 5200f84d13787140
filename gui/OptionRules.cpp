// The rules bound to the main window's controls: the options view and the
// application options of the "Orvanta" page that act beyond the page. Every
// rule runs synchronously when its control's value is set, so rules that set
// other controls run theirs nested.
#include "core/DaemonSupervisor.h"
#include "core/KR_Updater.h"
#include "core/Options.h"
#include "core/ProxyPasswordGate.h"
#include "gui/AppHost.h"
#include "gui/BusySymbol.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Tray.h"

#include <QFrame>
#include <QPushButton>
#include <QTreeWidget>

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

// ---- application options ----------------------------------------------------------

// The options' captions, the daemon options' box rules and the exclusion of
// the automatic stop and the quit after start are the pages' (gui/OptionPages.cpp).

void WindowCtrl::CheckVisualizzaMenu_Action()
{
    if (applicationBox(PrefKey::MenuBar)->Value()) {
        if (!Host().readingPreferences())
            Host().CreaMenuStato();
    } else if (TrayItem* item = Host().StatusItem) {
        item->close();
    }
    showWindow();
}

void WindowCtrl::CheckDisabilitaSegnalazioneAggiornamenti_Action()
{
    if (applicationBox(PrefKey::DisableAutoUpdateCheck)->Value()) {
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
    QTreeWidgetItem* heading = ListBoxPlugIns->headerItem();
    heading->setText(1, Bi("Name", "Nome"));
    heading->setText(3, Bi("Version", "Versione"));
}

} // namespace orv

/*
 * Gives tests named access to the main window's child controls. The view holds a reference to each
 * of the window's pointer members, not a copy of the pointer, so a control the window later
 * creates or replaces shows through, and nothing is owned here. A view is valid only while the
 * window it was built from lives, and it cannot be pointed at another window afterwards, only
 * rebuilt with controls().
 */
#pragma once
// The tests' access to the main window's controls by name: controls(w).FieldPorta.
// The program itself reaches them only inside gui/ (scripts/check-includes.py).
#include "gui/WindowCtrl.h"

namespace orv {

// Every member is a reference bound once in the constructor, so the struct can be copied but not
// assigned. Its member names match the window's, so tests read as if they touched the window
// itself.
struct WindowCtrlControls {
    // Dereferences w for each member, so w must be a live, non-null window; the initializer list
    // follows the declaration order, which is the order in which the members are bound.
    explicit WindowCtrlControls(WindowCtrl* w)
        : ImmagineStato(w->ImmagineStato),
          LabelStato(w->LabelStato),
          BottoneControllo(w->BottoneControllo),
          SimboloAttesa(w->SimboloAttesa),
          BottoneStatoAggiornamento(w->BottoneStatoAggiornamento),
          SimboloVerificaAggiornamentoInCorso(w->SimboloVerificaAggiornamentoInCorso),
          StaticText2(w->StaticText2),
          TriangoloOpzioni(w->TriangoloOpzioni),
          Separator1(w->Separator1),
          TimerControllo(w->TimerControllo),
          UpdaterEngine(w->UpdaterEngine),
          TabPanel1(w->TabPanel1),
          CheckAvvioAuto(w->CheckAvvioAuto),
          CheckChiudiAppDopoAvvio(w->CheckChiudiAppDopoAvvio),
          CheckArrestoAuto(w->CheckArrestoAuto),
          CheckRiavvioAuto(w->CheckRiavvioAuto),
          CheckNascondiFinestra(w->CheckNascondiFinestra),
          CheckVisualizzaMenu(w->CheckVisualizzaMenu),
          CheckDisabilitaSegnalazioneAggiornamenti(w->CheckDisabilitaSegnalazioneAggiornamenti),
          CheckPorta(w->CheckPorta),
          FieldPorta(w->FieldPorta),
          CheckIndirizzo(w->CheckIndirizzo),
          FieldIndirizzo(w->FieldIndirizzo),
          CheckIdentificazione(w->CheckIdentificazione),
          FieldIdentificazione(w->FieldIdentificazione),
          MenuIdentificazione(w->MenuIdentificazione),
          CheckMaxConnessioni(w->CheckMaxConnessioni),
          FieldMaxConnessioni(w->FieldMaxConnessioni),
          CheckFormatoResoconto(w->CheckFormatoResoconto),
          MenuFormatoResoconto(w->MenuFormatoResoconto),
          CheckProxy(w->CheckProxy),
          FieldProxyAddress(w->FieldProxyAddress),
          LabelProxyPort(w->LabelProxyPort),
          FieldProxyPort(w->FieldProxyPort),
          CheckProxyAuth(w->CheckProxyAuth),
          LabelProxyUsername(w->LabelProxyUsername),
          FieldProxyUsername(w->FieldProxyUsername),
          LabelProxyPassword(w->LabelProxyPassword),
          FieldProxyPassword(w->FieldProxyPassword),
          Separator2(w->Separator2),
          CheckCustomParam(w->CheckCustomParam),
          BottoneParametri(w->BottoneParametri),
          LabelComando(w->LabelComando),
          FieldCustomParam(w->FieldCustomParam),
          StaticText1(w->StaticText1),
          ListBoxPlugIns(w->ListBoxPlugIns),
          BevelButton2(w->BevelButton2)
    {}

    // References to pointers: reading one yields the window's current pointer, and assigning
    // through one changes the window's own member.
    QLabel*& ImmagineStato;
    QLabel*& LabelStato;
    QPushButton*& BottoneControllo;
    BusySymbol*& SimboloAttesa;
    QPushButton*& BottoneStatoAggiornamento;
    BusySymbol*& SimboloVerificaAggiornamentoInCorso;
    QLabel*& StaticText2;
    DisclosureTriangle*& TriangoloOpzioni;
    QFrame*& Separator1;
    ModeTimer*& TimerControllo;
    KR_Updater*& UpdaterEngine;
    QTabWidget*& TabPanel1;
    RuleCheckBox*& CheckAvvioAuto;
    RuleCheckBox*& CheckChiudiAppDopoAvvio;
    RuleCheckBox*& CheckArrestoAuto;
    RuleCheckBox*& CheckRiavvioAuto;
    RuleCheckBox*& CheckNascondiFinestra;
    RuleCheckBox*& CheckVisualizzaMenu;
    RuleCheckBox*& CheckDisabilitaSegnalazioneAggiornamenti;
    DeactivableCheckBox*& CheckPorta;
    DeactivableEditField*& FieldPorta;
    DeactivableCheckBox*& CheckIndirizzo;
    DeactivableEditField*& FieldIndirizzo;
    DeactivableCheckBox*& CheckIdentificazione;
    DeactivableEditField*& FieldIdentificazione;
    DeactivablePopupMenu*& MenuIdentificazione;
    DeactivableCheckBox*& CheckMaxConnessioni;
    DeactivableEditField*& FieldMaxConnessioni;
    DeactivableCheckBox*& CheckFormatoResoconto;
    DeactivablePopupMenu*& MenuFormatoResoconto;
    DeactivableCheckBox*& CheckProxy;
    DeactivableEditField*& FieldProxyAddress;
    QLabel*& LabelProxyPort;
    DeactivableEditField*& FieldProxyPort;
    DeactivableCheckBox*& CheckProxyAuth;
    QLabel*& LabelProxyUsername;
    DeactivableEditField*& FieldProxyUsername;
    QLabel*& LabelProxyPassword;
    DeactivableEditField*& FieldProxyPassword;
    QFrame*& Separator2;
    DeactivableCheckBox*& CheckCustomParam;
    QPushButton*& BottoneParametri;
    QLabel*& LabelComando;
    DeactivableEditField*& FieldCustomParam;
    QLabel*& StaticText1;
    QTreeWidget*& ListBoxPlugIns;
    QPushButton*& BevelButton2;
};

// Returns the view by value and is used in place, as in controls(w).FieldPorta; a copy stays bound
// to the same window members.
inline WindowCtrlControls controls(WindowCtrl* window)
{
    return WindowCtrlControls(window);
}

} // namespace orv

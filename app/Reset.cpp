// The reset command: deletes the whole support folder, after the user has
// confirmed it, and quits.
#include "app/App.h"
#include "core/SupportFolder.h"
#include "gui/MenuBar.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>

namespace orv {

namespace {

QString confirmationText()
{
    return Bi("This command allow to delete all support files (korveld service) that Orvanta has installed into the "
              "system.\r"
              " Do you confirm this operation?\r\r"
              "- If you wish to reset Orvanta, confirm the operation and reopen it (all eventual updates shall be "
              "re-downloaded).\r\r"
              "- If you wish to uninstall Orvanta, confirm the operation and trash its folder.\r\r\r",
              "Questo comando consente di eliminare tutti i file di supporto (servizio korveld) che Orvanta ha "
              "installato nel sistema.\r"
              "Confermi questa l'operazione?\r\r"
              "- Se vuoi resettare Orvanta, conferma l'operazione e poi riaprilo nuovamente (tutti gli eventuali "
              "aggiornamenti dovranno essere nuovamente scaricati).\r\r"
              "- Se vuoi disinstallare Orvanta, conferma l'operazione e cestina la cartella che lo contiene.\r\r\r");
}

// Deletes the support folder, and only it: an absolute path named after the
// application, directly inside the user's data folder. Nothing goes through
// a shell. On failure, reason says why in a few plain words.
bool deleteSupportFolder(const OrvantaApp& app, QString* reason)
{
    const QString dataDir = Paths::applicationSupportDir();
    const QString support = app.WorkingMacDir;
    if (dataDir.isEmpty() || support.isEmpty()) {
        *reason = Bi("The support folder could not be found.", "Impossibile localizzare la cartella di supporto.");
        return false;
    }
    const QFileInfo info(support);
    const bool named = info.fileName() == app.AppName;
    const bool placed = QDir::isAbsolutePath(support)
                        && QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(dataDir).canonicalFilePath();
    if (!named || !placed) {
        *reason = Bi("The support folder is not where Orvanta keeps it; nothing was deleted.",
                     "La cartella di supporto non si trova dove Orvanta la tiene; non è stato eliminato nulla.");
        return false;
    }
    const bool removed = removeTreeInside(dataDir, support);
    const QFileInfo after(support);
    if (!removed || after.exists() || after.isSymLink()) {
        *reason = Bi("Some files of the support folder could not be deleted.",
                     "Non è stato possibile eliminare alcuni file della cartella di supporto.");
        return false;
    }
    return true;
}

} // namespace

void OrvantaApp::ResetOrvanta()
{
    MessageBoxRequest confirm;
    confirm.icon = MessageBoxRequest::Icon::Warning;
    confirm.title = Bi("Confirm operation...", "Conferma operazione...");
    confirm.text = confirmationText();
    confirm.buttons = {QStringLiteral("OK"), Bi("Cancel", "Annulla")};
    confirm.defaultButton = 1; // Return does not delete
    confirm.escapeButton = 1;
    if (Platform::dialogs().ask(confirm) != 0)
        return;

    QString reason;
    if (!deleteSupportFolder(*this, &reason)) {
        // The application keeps running with the state it had.
        Platform::dialogs().message(Bi("An unexpected error occurred.", "Si è verificato un errore imprevisto.") + CR
                                        + reason,
                                    MessageBoxRequest::Icon::Critical);
        return;
    }

    // Nothing may use the folder again before the quit: no status tick (which
    // may restart the daemon there) and no update check while the message is up.
    if (WindowCtrl* w = mainWindow()) {
        w->stopStatusPoll();
        w->resetUpdateCheck();
    }
    Platform::dialogs().message(Bi("The operation was successfull. Now Orvanta will be closed.",
                                   "L'operazione è stata eseguita con successo. Orvanta verrà ora chiuso."),
                                MessageBoxRequest::Icon::Information);
    quitThatCannotBeCancelled();
}

} // namespace orv

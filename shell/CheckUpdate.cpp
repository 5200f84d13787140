// The update command. Until the update window exists, a plain window in its
// place tells the user that online updates are not available in this build.
#include "control/RuleControls.h"
#include "control/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "shell/App.h"
#include "updater/KR_Updater.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orv {

namespace {

class UpdateWindowStandIn final : public QDialog {
public:
    explicit UpdateWindowStandIn(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("WindowUpdate"));
        setWindowTitle(QStringLiteral("Aggiornamento software..."));
        auto* layout = new QVBoxLayout(this);
        auto* text = new QLabel(QStringLiteral("Online updates are not available in this version of Orvanta."), this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
};

} // namespace

void OrvantaApp::CheckUpdate()
{
    QPointer<WindowCtrl> w = WindowCtrl::instance();
    w->UpdaterEngine->ResetUpdateProcess();
    w->TimerControllo->setMode(0);
    {
        UpdateWindowStandIn window(w);
        Platform::dialogs().showModal(window);
    }
    if (!w)
        return;
    // Setting the option to its own value runs its rule: the background check
    // starts again when it is on.
    w->CheckDisabilitaSegnalazioneAggiornamenti->setValue(w->CheckDisabilitaSegnalazioneAggiornamenti->Value());
    w->TimerControllo->setMode(1);
}

} // namespace orv

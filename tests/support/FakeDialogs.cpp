// The fake dialogs answer modal windows, so they belong with the tests that
// have windows.
#include "support/Fakes.h"

#include <QDialog>

namespace orvtest {

int FakeDialogs::ask(const orv::MessageBoxRequest& request)
{
    messages << request.text;
    kinds << request.icon;
    asked << request;
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    return request.escapeButton >= 0 ? request.escapeButton : request.defaultButton;
}

int FakeDialogs::showModal(QDialog& dialog)
{
    modalWindows << dialog.objectName();
    if (onModal)
        return onModal(dialog);
    return QDialog::Rejected;
}

} // namespace orvtest

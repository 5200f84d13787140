/*
 * Builds the donation dialog: a short appeal above a Close button whose rejected signal closes the
 * dialog through reject().
 */
#include "windows/WindowDonate.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace orv {

WindowDonate::WindowDonate(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowDonate"));
    setWindowTitle(QStringLiteral("Donation window..."));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Orvanta is free software. If you find it useful, please consider a donation."), this);
    // Wrapping keeps the long sentence from stretching the dialog's width.
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace orv

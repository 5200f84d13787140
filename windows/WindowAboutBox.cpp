/*
 * Builds the about dialog: one centred label joining App()'s name and version with a space, above
 * a Close button whose rejected signal closes the dialog through reject().
 */
#include "windows/WindowAboutBox.h"

#include "shell/App.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace orv {

WindowAboutBox::WindowAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowAboutBox"));
    setWindowTitle(QStringLiteral("About Orvanta..."));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(App().AppName + QLatin1Char(' ') + App().AppVersion, this);
    name->setObjectName(QStringLiteral("LabelVersione"));
    // Plain text, so a name containing markup shows as written.
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace orv

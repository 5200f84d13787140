#include "platform/Dialogs.h"

#include "platform/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace orv {

namespace {

QWidget* currentParent()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w;
}

QMessageBox::Icon toIcon(MessageSpec::Icon icon)
{
    switch (icon) {
    case MessageSpec::Icon::Information: return QMessageBox::Information;
    case MessageSpec::Icon::Warning: return QMessageBox::Warning;
    case MessageSpec::Icon::Critical: return QMessageBox::Critical;
    case MessageSpec::Icon::Question: return QMessageBox::Question;
    case MessageSpec::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void WidgetDialogs::message(const QString& text)
{
    MessageSpec spec;
    spec.icon = MessageSpec::Icon::None;
    spec.text = text;
    spec.buttons = {QStringLiteral("OK")};
    ask(spec);
}

int WidgetDialogs::ask(const MessageSpec& spec)
{
    QMessageBox box(currentParent());
    box.setIcon(toIcon(spec.icon));
    box.setWindowTitle(spec.title.isEmpty() ? QApplication::applicationName() : spec.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(crToDisplay(spec.text));
    QList<QAbstractButton*> buttons;
    const QStringList captions = spec.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : spec.buttons;
    for (int i = 0; i < captions.size(); ++i) {
        // Roles only decide the order the platform lays them out in.
        const auto role = (i == spec.escapeButton) ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons << box.addButton(captions.at(i), role);
    }
    if (spec.defaultButton >= 0 && spec.defaultButton < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.at(spec.defaultButton)));
    if (spec.escapeButton >= 0 && spec.escapeButton < buttons.size())
        box.setEscapeButton(buttons.at(spec.escapeButton));
    box.exec();
    const int index = buttons.indexOf(box.clickedButton());
    if (index < 0)
        return spec.escapeButton >= 0 ? spec.escapeButton : spec.defaultButton;
    return index;
}

int WidgetDialogs::showModal(QDialog& dialog)
{
    return dialog.exec();
}

} // namespace orv

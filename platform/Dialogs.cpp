#include "platform/Dialogs.h"

#include "platform/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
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

QMessageBox::Icon toIcon(MessageBoxRequest::Icon icon)
{
    switch (icon) {
    case MessageBoxRequest::Icon::Information: return QMessageBox::Information;
    case MessageBoxRequest::Icon::Warning: return QMessageBox::Warning;
    case MessageBoxRequest::Icon::Critical: return QMessageBox::Critical;
    case MessageBoxRequest::Icon::Question: return QMessageBox::Question;
    case MessageBoxRequest::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void WidgetDialogs::message(const QString& text)
{
    MessageBoxRequest request;
    request.icon = MessageBoxRequest::Icon::None;
    request.text = text;
    request.buttons = {QStringLiteral("OK")};
    ask(request);
}

int WidgetDialogs::ask(const MessageBoxRequest& request)
{
    QMessageBox box(currentParent());
    box.setIcon(toIcon(request.icon));
    box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationName() : request.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(crToDisplay(request.text));
    if (request.fixedPitch) {
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    QList<QAbstractButton*> buttons;
    const QStringList captions = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (int i = 0; i < captions.size(); ++i) {
        // Roles only decide the order the platform lays them out in.
        const auto role = (i == request.escapeButton) ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons << box.addButton(captions.at(i), role);
    }
    if (request.defaultButton >= 0 && request.defaultButton < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.at(request.defaultButton)));
    if (request.escapeButton >= 0 && request.escapeButton < buttons.size())
        box.setEscapeButton(buttons.at(request.escapeButton));
    box.exec();
    const int index = buttons.indexOf(box.clickedButton());
    if (index < 0)
        return request.escapeButton >= 0 ? request.escapeButton : request.defaultButton;
    return index;
}

int WidgetDialogs::showModal(QDialog& dialog)
{
    return dialog.exec();
}

} // namespace orv

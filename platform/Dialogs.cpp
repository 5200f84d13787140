#include "platform/Dialogs.h"

#include "platform/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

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

void WidgetDialogs::message(const QString& text, MessageBoxRequest::Icon kind)
{
    MessageBoxRequest request;
    request.icon = kind;
    request.text = text;
    request.buttons = {QStringLiteral("OK")};
    ask(request);
}

namespace {

// Puts a box not shown yet centred on the window it belongs to, moved as
// little as it takes to stay inside that screen's free area. The box has no
// frame before it is shown: the window's stands for it.
void placeOver(QWidget& box, const QWidget* window)
{
    const QRect over = window->frameGeometry();
    QRect frame(QPoint(), box.size() + (over.size() - window->geometry().size()));
    frame.moveCenter(over.center());
    if (const QScreen* screen = window->screen()) {
        const QRect free = screen->availableGeometry();
        frame.moveRight(qMin(frame.right(), free.right()));
        frame.moveBottom(qMin(frame.bottom(), free.bottom()));
        frame.moveLeft(qMax(frame.left(), free.left()));
        frame.moveTop(qMax(frame.top(), free.top()));
    }
    box.move(frame.topLeft());
}

// A text laid out in columns: shown unwrapped in a fixed-pitch font, in a
// read-only area that scrolls where the text is larger than the screen.
int askFixedPitch(const MessageBoxRequest& request)
{
    QDialog box(currentParent());
    box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationName() : request.title);
    auto* text = new QPlainTextEdit(&box);
    text->setObjectName(QStringLiteral("MessageText"));
    // The box's one text is heard by the box's title.
    text->setAccessibleName(box.windowTitle());
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(crToDisplay(request.text));
    auto* buttonRow = new QDialogButtonBox(&box);
    const QStringList captions = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    QList<QPushButton*> buttons;
    int pressed = -1;
    for (int i = 0; i < captions.size(); ++i) {
        QPushButton* button = buttonRow->addButton(captions.at(i), QDialogButtonBox::AcceptRole);
        QObject::connect(button, &QPushButton::clicked, &box, [&box, &pressed, i] {
            pressed = i;
            box.accept();
        });
        buttons << button;
    }
    if (request.defaultButton >= 0 && request.defaultButton < buttons.size()) {
        buttons.at(request.defaultButton)->setDefault(true);
        buttons.at(request.defaultButton)->setFocus();
    }
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(text);
    layout->addWidget(buttonRow);

    // As large as the text, within the screen's free area.
    const QFontMetrics metrics(text->font());
    int widest = 0;
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const QSize wanted(widest + 40, int(lines.size()) * metrics.lineSpacing() + 24);
    QRect free(0, 0, 1024, 768);
    if (QScreen* screen = box.screen())
        free = screen->availableGeometry();
    text->setMinimumSize(qMin(wanted.width(), free.width() * 9 / 10 - 40),
                         qMin(wanted.height(), free.height() * 8 / 10 - 80));
    // Over the window it was asked from, centred on it.
    box.adjustSize();
    if (const QWidget* parent = box.parentWidget())
        placeOver(box, parent->window());
    box.exec();
    if (pressed < 0) // closed or Escape
        return request.escapeButton >= 0 ? request.escapeButton : request.defaultButton;
    return pressed;
}

} // namespace

int WidgetDialogs::ask(const MessageBoxRequest& request)
{
    if (request.fixedPitch)
        return askFixedPitch(request);
    QMessageBox box(currentParent());
    // A box of a fixed size: a close button, no minimise or maximise button.
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box.setIcon(toIcon(request.icon));
    box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationName() : request.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(crToDisplay(request.text));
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

#pragma once
// Every modal box and modal window goes through here, so tests can answer them.
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace orv {

struct MessageBoxRequest {
    enum class Icon { None, Information, Warning, Critical, Question };
    Icon icon = Icon::Information;
    QString title;
    QString text;            // may hold CR line breaks
    QStringList buttons;     // captions, in the order they are listed
    int defaultButton = 0;   // index of the default button (Return)
    int escapeButton = -1;   // index of the button Escape presses, -1 none
    bool fixedPitch = false; // the text in a fixed-pitch font, so its columns line up
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message with one OK button, with the icon of its kind.
    virtual void message(const QString& text, MessageBoxRequest::Icon kind = MessageBoxRequest::Icon::Information) = 0;
    // A modal message with the given buttons; answers the index pressed.
    virtual int ask(const MessageBoxRequest& request) = 0;
    // Shows a window modally and returns its result when it has closed.
    virtual int showModal(QDialog& dialog) = 0;
};

// The real boxes (QMessageBox, QDialog::exec), texts always plain.
class WidgetDialogs final : public Dialogs {
public:
    void message(const QString& text, MessageBoxRequest::Icon kind) override;
    int ask(const MessageBoxRequest& request) override;
    int showModal(QDialog& dialog) override;
};

} // namespace orv

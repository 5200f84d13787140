#pragma once
// The donation window: explains the optional contribution and opens the
// payment page. Shown modally at start-up (with a countdown that keeps
// "Maybe later" disabled for five seconds and closes the window after about
// eleven) and from "Make donation..." (no countdown).
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace orv {

class ModeTimer;
class RuleCheckBox;

class WindowDonate : public QDialog {
    Q_OBJECT
public:
    // Whether the window counts down: shown at the main window's opening it
    // does, shown from the menu it does not.
    enum class Countdown { Off, On };
    // Made by its callers and shown modally through Platform::dialogs().
    explicit WindowDonate(Countdown countdown = Countdown::Off, QWidget* parent = nullptr);
    ~WindowDonate() override;

    // The donation window being shown, or nullptr.
    static WindowDonate* existing();

    // True while the keys pressed as the countdown closed the window are kept
    // from the windows behind it.
    static bool keysHeldBack();
    // True once the moment after that close, in which any key is held back,
    // is over (or when no key is held back).
    static bool keyHoldMomentOver();

    // ---- handlers ----
    void CheckAlreadyDonated_Action();
    void ButtonDonate_Action();
    void ButtonLater_Action();
    // The countdown tick.
    void TimerChiusura_Action();

    // LabelStato's texts, CR line breaks kept.
    static QString englishText();
    static QString italianText();

    // Closing ends the countdown and forgets the instance.
    void done(int result) override;

protected:
    // Shown over the main window (its parent), centred on it.
    void showEvent(QShowEvent* event) override;

private:
    // ---- controls, in the order they are made ----
    QLabel* LabelStato = nullptr;
    QLabel* Canvas1 = nullptr;
    QLabel* Canvas2 = nullptr;
    QLabel* Canvas3 = nullptr;
    QLabel* Canvas4 = nullptr;
    QLabel* Canvas5 = nullptr;
    RuleCheckBox* CheckAlreadyDonated = nullptr;
    QPushButton* ButtonDonate = nullptr;
    QPushButton* ButtonLater = nullptr;
    ModeTimer* TimerChiusura = nullptr;
    QLabel* FieldTime = nullptr;

    void buildControls();
    void LabelStato_Open();
    void CheckAlreadyDonated_Open();
    void ButtonDonate_Open();
    void ButtonLater_Open();
    void Event_Open(Countdown countdown);

    static QPointer<WindowDonate> s_instance;
};

} // namespace orv

#include "gui/WindowDonate.h"

#include "platform/Fonts.h"
#include "platform/Labels.h"

#include "gui/AppHost.h"
#include "gui/Pictures.h"
#include "gui/RuleControls.h"
#include "gui/WindowPlacement.h"
#include "platform/Platform.h"
#include "platform/RevealOrTell.h"
#include "platform/Revealer.h"
#include "platform/Text.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QUrl>

namespace orv {

namespace {

// A picture of the window's; decoration, so it has no name.
QLabel* canvas(const char* name, const QPixmap& picture, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setPixmap(picture);
    return label;
}

// The leading decimal number of a text; 0 without one.
int leadingNumber(const QString& text)
{
    int value = 0;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127)
            break;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The countdown's digit shows `seconds`; assistive tools hear what it counts
// with it.
void showSecondsLeft(QLabel* digit, int seconds)
{
    digit->setText(QString::number(seconds));
    digit->setAccessibleName(
        Bi("Seconds until this window closes: %1", "Secondi alla chiusura della finestra: %1").arg(seconds));
}

// The window's message. It is reached with Tab and draws the style's focus
// frame round itself while it has the focus; keys do nothing there.
class MessageLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QStyleOptionFocusRect mark;
        mark.initFrom(this);
        mark.backgroundColor = palette().color(QPalette::Window);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &mark, &painter, this);
    }
};

} // namespace

QPointer<WindowDonate> WindowDonate::s_instance;

WindowDonate* WindowDonate::existing()
{
    return s_instance;
}

namespace {

// How long after the countdown has closed the window a newly pressed key is
// still taken as meant for it.
constexpr int kHoldBackMs = 500;
// A press of a key this soon after its release is the key repeating while it
// is held down (some systems send each repeat as a release and a press, not
// always marked as a repeat).
constexpr int kRepeatGapMs = 150;

// Keeps the keys that were meant for the window the countdown has just
// closed from the windows behind it (where Return and Space would press the
// main window's start/stop button). While the window is open it only notes
// which keys are down; from the close on it holds back every key pressed
// within a moment of the close, and whatever a key held down through the
// close repeats, until it is let go. A new key pressed after that moment acts
// as usual and ends the hold.
class KeyHoldBack final : public QObject {
public:
    KeyHoldBack()
    {
        QCoreApplication::instance()->installEventFilter(this);
        m_moment.setSingleShot(true);
        m_moment.setInterval(kHoldBackMs);
        connect(&m_moment, &QTimer::timeout, this, [this] {
            m_momentOver = true;
            endWhenLetGo();
        });
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(kRepeatGapMs);
        connect(&m_quiet, &QTimer::timeout, this, [this] { endWhenLetGo(); });
    }

    // The window has closed itself: the hold begins.
    void hold()
    {
        m_holding = true;
        m_moment.start();
    }
    bool holding() const { return m_holding && !m_ended; }
    bool momentOver() const { return m_momentOver; }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched);
        const QEvent::Type type = event->type();
        if (m_ended || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        const auto released = m_releasedAt.constFind(code);
        const bool held = key->isAutoRepeat() || m_down.contains(code)
                          || (released != m_releasedAt.cend() && key->timestamp() - *released <= kRepeatGapMs);
        if (!m_holding) {
            if (type == QEvent::KeyPress) {
                m_down.insert(code);
            } else if (type == QEvent::KeyRelease) {
                m_down.remove(code);
                m_releasedAt.insert(code, key->timestamp());
            }
            return false;
        }
        if (type == QEvent::ShortcutOverride)
            return held || !m_momentOver;
        if (type == QEvent::KeyPress && !held && m_momentOver) {
            end();
            return false;
        }
        if (type == QEvent::KeyPress) {
            m_down.insert(code);
        } else {
            m_down.remove(code);
            m_releasedAt.insert(code, key->timestamp());
        }
        // The hold ends once the keys have been let go a while.
        m_quiet.start();
        return true;
    }

private:
    void endWhenLetGo()
    {
        if (m_momentOver && m_down.isEmpty() && !m_quiet.isActive())
            end();
    }

    QTimer m_moment;
    QTimer m_quiet;
    QSet<int> m_down;
    QHash<int, quint64> m_releasedAt;
    bool m_holding = false;
    bool m_momentOver = false;
    bool m_ended = false;
};

QPointer<KeyHoldBack> s_keyHoldBack;

} // namespace

bool WindowDonate::keysHeldBack()
{
    return s_keyHoldBack && s_keyHoldBack->holding();
}

bool WindowDonate::keyHoldMomentOver()
{
    return !keysHeldBack() || s_keyHoldBack->momentOver();
}

WindowDonate::WindowDonate(Countdown countdown, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowDonate"));
    // A modal window of its own with close, minimise and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinMaxButtonsHint);
    setWindowTitle(QStringLiteral("Donation window..."));
    resize(463, 274);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    buildControls();

    // Registered before the Open handlers run.
    s_instance = this;
    LabelStato_Open();
    CheckAlreadyDonated_Open();
    ButtonDonate_Open();
    ButtonLater_Open();
    Event_Open(countdown);

    // Where the system font is wider than the one the window was laid out
    // for, the box grows to show its whole caption, up to the countdown's
    // digits beside it.
    const int needed = CheckAlreadyDonated->sizeHint().width();
    if (needed > CheckAlreadyDonated->width())
        CheckAlreadyDonated->resize(qMin(needed, 136), CheckAlreadyDonated->height());

    // The window opens on its message, where a stray Space or Return does
    // nothing (the box would turn this window off, the buttons close it or
    // open the payment page); showEvent() has the focus frame drawn.
    LabelStato->setFocus(Qt::OtherFocusReason);
}

void WindowDonate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // The focus frame shows from the opening, as after a Tab (showing a
    // window clears the mark, so it is set here).
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (parentWidget())
        placeOver(this, parentWidget());
}

void WindowDonate::buildControls()
{
    // A status line as statusLabel() makes them, of the message's own kind.
    LabelStato = new MessageLabel(crToDisplay(italianText()), this);
    LabelStato->setObjectName(QStringLiteral("LabelStato"));
    LabelStato->setTextFormat(Qt::PlainText);
    {
        QPalette pal = LabelStato->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        LabelStato->setPalette(pal);
    }
    LabelStato->setWordWrap(true);
    LabelStato->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelStato->setFont(pixelFont(11));
    LabelStato->setFocusPolicy(Qt::TabFocus);
    LabelStato->setGeometry(77, 14, 294, 213);

    Canvas1 = canvas("Canvas1", ImmagineAboutBox(), this);
    Canvas1->setGeometry(9, 9, 61, 63);
    Canvas2 = canvas("Canvas2", logoccVisa(), this);
    Canvas2->setGeometry(399, 77, 37, 24);
    Canvas3 = canvas("Canvas3", logoccMC(), this);
    Canvas3->setGeometry(399, 112, 37, 24);
    Canvas4 = canvas("Canvas4", logoccElectron(), this);
    Canvas4->setGeometry(399, 148, 37, 24);
    Canvas5 = canvas("Canvas5", logopaypal(), this);
    Canvas5->setGeometry(384, 14, 64, 32);

    CheckAlreadyDonated = new RuleCheckBox(QStringLiteral("CheckAlreadyDonated"), this);
    CheckAlreadyDonated->setText(QString::fromUtf8("Ho già donato!"));
    CheckAlreadyDonated->setFont(pixelFont(9, true));
    CheckAlreadyDonated->setChecked(false);
    CheckAlreadyDonated->setGeometry(74, 237, 119, 20);
    CheckAlreadyDonated->rule = [this] { CheckAlreadyDonated_Action(); };

    ButtonDonate = new QPushButton(QString::fromUtf8("Fai una donazione..."), this);
    ButtonDonate->setObjectName(QStringLiteral("ButtonDonate"));
    ButtonDonate->setFont(pixelFont(10, true));
    ButtonDonate->setAutoDefault(false);
    // Four pixels wider than designed, to the left, for the Italian caption.
    ButtonDonate->setGeometry(330, 237, 119, 22);
    connect(ButtonDonate, &QPushButton::clicked, this, [this] { ButtonDonate_Action(); });

    ButtonLater = new QPushButton(QString::fromUtf8("Forse più tardi"), this);
    ButtonLater->setObjectName(QStringLiteral("ButtonLater"));
    ButtonLater->setFont(pixelFont(10));
    ButtonLater->setAutoDefault(false);
    ButtonLater->setGeometry(230, 237, 90, 22);
    connect(ButtonLater, &QPushButton::clicked, this, [this] { ButtonLater_Action(); });

    TimerChiusura = new ModeTimer(this);
    TimerChiusura->setObjectName(QStringLiteral("TimerChiusura"));
    TimerChiusura->setPeriod(1000);
    TimerChiusura->setMode(ModeTimer::Mode::Off);
    TimerChiusura->onAction = [this] { TimerChiusura_Action(); };

    FieldTime = new QLabel(this);
    FieldTime->setObjectName(QStringLiteral("FieldTime"));
    showSecondsLeft(FieldTime, 10);
    FieldTime->setToolTip(Bi("Counts down the seconds until this window closes by itself; \"Maybe later\" works "
                             "from 5 down.",
                             "Conta i secondi che mancano alla chiusura automatica di questa finestra; \"Forse più "
                             "tardi\" funziona da 5 in giù."));
    FieldTime->setTextFormat(Qt::PlainText);
    FieldTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FieldTime->setFont(pixelFont(10));
    {
        QPalette pal = FieldTime->palette();
        pal.setColor(QPalette::WindowText, QColor(125, 125, 125));
        FieldTime->setPalette(pal);
    }
    FieldTime->setGeometry(202, 239, 22, 20);
    FieldTime->setVisible(false);

    // Tab along the bottom row from left to right.
    setTabOrder(CheckAlreadyDonated, ButtonLater);
    setTabOrder(ButtonLater, ButtonDonate);
}

QString WindowDonate::englishText()
{
    return QString::fromUtf8("Orvanta is a freeware with optional contribution (donation-ware).") + CR + CR
           + QString::fromUtf8("- What\u2019s this means?") + CR
           + QString::fromUtf8("Orvanta is freeware because you can use it for free and you get a fully functional "
                               "application.")
           + CR + CR + QString::fromUtf8("- Ok, but what\u2019s about the optional contribution?") + CR
           + QString::fromUtf8("Orvanta development has required much time and resources. Thus, if you like this "
                               "software, feel free to send a little contribution at the postal address showed at "
                               "the end of the 'ReadMe' file or by clicking the 'Make a donation...' button.")
           + CR + CR + QString::fromUtf8("You\u2019ll contribute to keep Orvanta free ;-)");
}

QString WindowDonate::italianText()
{
    return QString::fromUtf8("Orvanta \u00e8 distribuito in forma donationware.") + CR + CR
           + QString::fromUtf8("- Cosa significa?") + CR
           + QString::fromUtf8(
               "Orvanta \u00e8 gratuito perch\u00e9 non siete obbligati a pagare nessun compenso per "
               "utilizzarlo ed ottenete un\u2019applicazione completa in tutte le sue funzionalit\u00e0.")
           + CR + CR + QString::fromUtf8("- Ma allora cosa centra il contributo opzionale?") + CR
           + QString::fromUtf8("Se ritenete che il software sia per voi particolarmente significativo, potete "
                               "inviare un piccolo contributo all'autore utilizzando l\u2019indirizzo postale "
                               "riportato alla fine del file \"Leggimi\" o cliccando sul tasto \"Fai una "
                               "donazione...\".")
           + CR + CR + QString::fromUtf8("Contribuirai a mantenere Orvanta gratuito ;-)");
}

// ---- Open handlers: the English texts; the Italian edition keeps those made ----

void WindowDonate::LabelStato_Open()
{
    if (!kItalianEdition)
        LabelStato->setText(crToDisplay(englishText()));
}

void WindowDonate::CheckAlreadyDonated_Open()
{
    if (!kItalianEdition)
        CheckAlreadyDonated->setText(QStringLiteral("I've already donated!"));
}

void WindowDonate::ButtonDonate_Open()
{
    if (!kItalianEdition)
        ButtonDonate->setText(QStringLiteral("Make a donation..."));
}

void WindowDonate::ButtonLater_Open()
{
    if (!kItalianEdition)
        ButtonLater->setText(QStringLiteral("Maybe later"));
}

void WindowDonate::Event_Open(Countdown countdown)
{
    // Setting the value runs the box's rule, which writes the same value back.
    CheckAlreadyDonated->setValue(Host().disableDonationWindow());
    if (countdown == Countdown::On) {
        ButtonLater->setEnabled(false);
        FieldTime->setVisible(true);
        TimerChiusura->setPeriod(1000);
        TimerChiusura->setMode(ModeTimer::Mode::Repeating);
        // The keys held down when the countdown closes the window are noted
        // from now on.
        if (s_keyHoldBack && !s_keyHoldBack->holding())
            s_keyHoldBack->end();
        if (!s_keyHoldBack || !s_keyHoldBack->holding())
            s_keyHoldBack = new KeyHoldBack;
    }
}

// ---- controls ----------------------------------------------------------------

void WindowDonate::CheckAlreadyDonated_Action()
{
    // At once; the preferences writer saves it later.
    Host().setDisableDonationWindow(CheckAlreadyDonated->Value());
}

void WindowDonate::ButtonDonate_Action()
{
    // The window stays open and a running countdown goes on.
    const QUrl url(Host().DonationURL);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        openUrlOrTell(url);
}

void WindowDonate::ButtonLater_Action()
{
    reject();
}

void WindowDonate::TimerChiusura_Action()
{
    const int n = leadingNumber(FieldTime->text()) - 1;
    if (n == 5)
        ButtonLater->setEnabled(true);
    if (n < 0) {
        // A key pressed as the window goes is not for the windows behind it.
        if (s_keyHoldBack && !s_keyHoldBack->holding())
            s_keyHoldBack->hold();
        reject();
        return;
    }
    showSecondsLeft(FieldTime, n);
}

WindowDonate::~WindowDonate()
{
    if (s_keyHoldBack && !s_keyHoldBack->holding())
        s_keyHoldBack->end();
}

void WindowDonate::done(int result)
{
    TimerChiusura->setMode(ModeTimer::Mode::Off);
    // Closed otherwise than by the countdown: no key is held back.
    if (s_keyHoldBack && !s_keyHoldBack->holding())
        s_keyHoldBack->end();
    if (s_instance == this)
        s_instance = nullptr;
    QDialog::done(result);
}

} // namespace orv

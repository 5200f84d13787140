/*
 * Builds the panel that tells the user how to set up their mail client for Orvanta: fixed-position
 * captions on a fixed-size body, with the values to enter shown in bold red. One panel is kept in
 * a guarded static pointer. instance() makes a new panel when there is none or the old one is
 * closed, registers it, then runs each control's Open handler. Those handlers switch the texts to
 * English outside the Italian edition and fill in the server address and port from the options.
 * The static hide, show and open helpers let the main window carry the panel along as its drawer.
 */
#include "gui/WindowClientSetting.h"

#include "platform/Fonts.h"
#include "platform/Labels.h"

#include "core/DaemonControl.h"
#include "core/OptionsModel.h"
#include "gui/AppHost.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace orv {

namespace {

// Labels are made with their Italian text, read as UTF-8 so that accented letters decode
// correctly; the Open handlers may replace it later.
QLabel* staticText(const char* name, const char* italian, QWidget* parent)
{
    return plainLabel(QLatin1String(name), QString::fromUtf8(italian), parent);
}

// Only the palette's WindowText colour changes, so the label keeps its font and background.
void makeRed(QLabel* label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(pal);
}

} // namespace

// A QPointer becomes null by itself once the panel is deleted, so instance() and existing() never
// hand back a destroyed panel.
QPointer<WindowClientSetting> WindowClientSetting::s_instance;

WindowClientSetting* WindowClientSetting::instance()
{
    // A closed panel counts as gone: a fresh one is made and registered instead of reopening the
    // old one.
    if (!s_instance || s_instance->isClosed()) {
        auto* panel = new WindowClientSetting();
        // Registered before its controls' Open handlers run.
        s_instance = panel;
        // Texts and values are filled only here, when the panel is made; a later instance() call
        // on the same open panel does not refresh them.
        panel->openControls();
    }
    return s_instance;
}

WindowClientSetting* WindowClientSetting::existing()
{
    // Unlike instance(), this never makes a panel: it returns nullptr when there is none or it is
    // closed.
    return (s_instance && !s_instance->isClosed()) ? s_instance.data() : nullptr;
}

void WindowClientSetting::hideWithMainWindow()
{
    // No panel is made here; without an open one the call does nothing.
    if (WindowClientSetting* panel = existing())
        panel->Hide();
}

void WindowClientSetting::showWithMainWindow()
{
    if (WindowClientSetting* panel = existing())
        panel->Show();
}

void WindowClientSetting::openWithMainWindow(QWidget* mainWindow)
{
    // A panel not yet attached to an edge is placed at the bottom of the main window first; one
    // that already sits at an edge is only shown again.
    WindowClientSetting* panel = instance();
    if (panel->edge() == DrawerEdge::None)
        panel->ShowWithin(mainWindow, DrawerEdge::Bottom); // a panel is only ever shown as the window's drawer
    else
        panel->Show();
}

WindowClientSetting::WindowClientSetting()
{
    setObjectName(QStringLiteral("WindowClientSetting"));
    // A drawer shows no title; the window's own title stays Italian.
    setWindowTitle(QStringLiteral("Configurazione del client di posta"));
    // The panel's controls sit on a 385 x 131 body, centred when the main
    // window makes the drawer wider. The last line of text reaches the
    // body's lower edge; a few pixels below it keep it off the window's frame.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, kBottomMargin);
    layout->setSpacing(0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("WindowClientSettingBody"));
    m_body->setFixedSize(kWidth, kHeight);
    layout->addWidget(m_body, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The height is fixed at the body plus its margin, while the width is only a minimum, so the
    // drawer can widen and the layout centres the body.
    setMinimumSize(kWidth, kHeight + kBottomMargin);
    setFixedHeight(kHeight + kBottomMargin);
    buildControls();
}

void WindowClientSetting::buildControls()
{
    // All controls are children of the fixed body, so their coordinates are relative to it and
    // stay put when the panel widens.
    QWidget* area = m_body;

    GroupBox1 = new QGroupBox(area);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(pixelFont(12));
    // Its span of 56 to 114 frames the three rows at y 57, 75 and 93, each 20 pixels high and the
    // last ending at 113. Because it is made first, the labels made after it are drawn on top of
    // it.
    GroupBox1->setGeometry(12, 56, 360, 58);

    StaticText1 = staticText("StaticText1",
                             "Per utilizzare Orvanta devi configurare l'account di interesse nel tuo client di posta "
                             "elettronica (Mail, Thunderbird, Entourage...) con le seguenti impostazioni per la Posta "
                             "in Entrata (POP3):",
                             area);
    StaticText1->setFont(pixelFont(11));
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setGeometry(15, 10, 357, 44);

    StaticText2 = staticText("StaticText2", "Server Posta in Entrata (POP3):", area);
    StaticText2->setFont(pixelFont(10));
    StaticText2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText2->setGeometry(14, 75, 160, 20);

    StaticText3 = staticText("StaticText3", "Porta (impostazioni avanzate):", area);
    StaticText3->setFont(pixelFont(10));
    StaticText3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Three pixels wider than designed, to the left, for the Italian text.
    StaticText3->setGeometry(20, 93, 153, 20);

    // This default stays in place when no main window holds the options, or when the free command
    // line has no -b.
    FieldClientIndirizzo = staticText("FieldClientIndirizzo", "127.0.0.1", area);
    FieldClientIndirizzo->setFont(pixelFont(10, true));
    makeRed(FieldClientIndirizzo);
    FieldClientIndirizzo->setGeometry(177, 75, 195, 20);
    // The value is selectable by mouse, so the user can copy it into the mail client.
    FieldClientIndirizzo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The buddy pairs the caption with the value it names.
    StaticText2->setBuddy(FieldClientIndirizzo);

    FieldClientPorta = staticText("FieldClientPorta", "2000", area);
    FieldClientPorta->setFont(pixelFont(10, true));
    makeRed(FieldClientPorta);
    FieldClientPorta->setGeometry(177, 93, 87, 20);
    FieldClientPorta->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StaticText3->setBuddy(FieldClientPorta);

    StaticText6 = staticText("StaticText6", "Orvanta non ha effetti sulla Posta in Uscita (SMTP).", area);
    StaticText6->setFont(pixelFont(11));
    StaticText6->setWordWrap(true);
    StaticText6->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText6->setGeometry(14, 118, 335, 16);

    StaticText4 = staticText("StaticText4", "Nome utente:", area);
    StaticText4->setFont(pixelFont(10));
    StaticText4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText4->setGeometry(15, 57, 160, 20);

    StaticText5 = staticText("StaticText5", "Il tuo indirizzo e-mail", area);
    StaticText5->setFont(pixelFont(10, true));
    makeRed(StaticText5);
    StaticText5->setGeometry(178, 57, 195, 20);
    // The address stays a placeholder text: StaticText5_Open only translates it and never fills in
    // a real address.
    StaticText4->setBuddy(StaticText5);
}

void WindowClientSetting::openControls()
{
    // Each handler touches only its own label, so the order of these calls carries no dependency.
    StaticText1_Open();
    StaticText2_Open();
    StaticText3_Open();
    FieldClientIndirizzo_Open();
    FieldClientPorta_Open();
    StaticText6_Open();
    StaticText4_Open();
    StaticText5_Open();
}

// In the Italian edition the texts stay as made.

void WindowClientSetting::StaticText1_Open()
{
    if (!kItalianEdition)
        StaticText1->setText(
            QStringLiteral("To use Orvanta you must configure the account of interest into your e-mail client (Mail, "
                           "Thunderbird, Enturage...) with the following settings for Incoming Mail (POP3):"));
}

void WindowClientSetting::StaticText2_Open()
{
    if (!kItalianEdition)
        StaticText2->setText(QStringLiteral("Incoming e-mail server (POP3):"));
}

void WindowClientSetting::StaticText3_Open()
{
    if (!kItalianEdition)
        StaticText3->setText(QStringLiteral("Port (advanced setting):"));
}

void WindowClientSetting::StaticText6_Open()
{
    if (!kItalianEdition)
        StaticText6->setText(QStringLiteral("Orvanta has no effects on Outgoing Mail (SMTP)."));
}

void WindowClientSetting::StaticText4_Open()
{
    if (!kItalianEdition)
        StaticText4->setText(QStringLiteral("User/account name:"));
}

void WindowClientSetting::StaticText5_Open()
{
    if (!kItalianEdition)
        StaticText5->setText(QStringLiteral("Your e-mail address"));
}

void WindowClientSetting::FieldClientIndirizzo_Open()
{
    // The options while a main window holds them.
    if (!HostExists() || !Host().mainWindow())
        return;
    // The options are read once, as they stand now; later changes to them do not reach the label.
    const Options o = Host().services().options.value();
    // With the free command line in use, its -b option gives the address and the address field is
    // ignored.
    if (o.useCustomParam) {
        // A line without the option leaves the label as made.
        if (const auto value = freeLineOptionValue(o.customParam, QStringLiteral("-b")))
            FieldClientIndirizzo->setText(*value);
        // The method returns here even when -b is absent, so the address field is never read in
        // this mode.
        return;
    }
    // Only the address part of what mailClientServer returns is shown; the port is shown
    // separately by FieldClientPorta_Open.
    FieldClientIndirizzo->setText(mailClientServer(false, QString(), o.address, o.port).address);
}

void WindowClientSetting::FieldClientPorta_Open()
{
    // The conditions are the same as for the address: without a main window the label keeps 2000.
    if (!HostExists() || !Host().mainWindow())
        return;
    const Options o = Host().services().options.value();
    if (o.useCustomParam) {
        // A -p option on the free line gives the port; without one, the label keeps its current
        // text.
        if (const auto value = freeLineOptionValue(o.customParam, QStringLiteral("-p")))
            FieldClientPorta->setText(*value);
        return;
    }
    // The port option is shown exactly as stored, without the derivation that the address goes
    // through.
    FieldClientPorta->setText(o.port);
}

} // namespace orv

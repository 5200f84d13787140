#include "gui/WindowAboutBox.h"

#include "platform/Fonts.h"
#include "platform/Labels.h"

#include "core/SupportFolder.h"
#include "core/Versions.h"
#include "gui/AccessibleRoles.h"
#include "gui/AppHost.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"
#include "platform/RevealOrTell.h"
#include "platform/Revealer.h"
#include "platform/Text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QUrl>

namespace orv {

namespace {

QLabel* staticText(const char* name, const QString& text, int pixelSize, QWidget* parent)
{
    QLabel* label = plainLabel(QLatin1String(name), text, parent);
    label->setFont(pixelFont(pixelSize));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

bool openWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return openUrlOrTell(url);
}

// ---- LinkLabel ---------------------------------------------------------------

const QColor LinkLabel::kBlue(0, 0, 255);
const QColor LinkLabel::kRed(255, 0, 0);

LinkLabel::LinkLabel(const QString& name, const QString& address, QWidget* parent) : QLabel(address, parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // Heard as a link to its address.
    setAccessibleName(address);
    hearAs(this, QAccessible::Link);
    // Reached with Tab; a click does not move the focus.
    setFocusPolicy(Qt::TabFocus);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setTextColour(kBlue);
}

QColor LinkLabel::textColour() const
{
    return palette().color(QPalette::WindowText);
}

void LinkLabel::setTextColour(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The label keeps the mouse until the release, which opens the address.
    m_pressed = true;
    setTextColour(kRed);
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    setTextColour(kBlue);
    event->accept();
    openWebAddress(text());
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            openWebAddress(text());
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The style's focus mark round the address.
    QStyleOptionFocusRect mark;
    mark.initFrom(this);
    const int width = qMin(fontMetrics().horizontalAdvance(text()) + 6, contentsRect().width());
    const QRect around(0, 0, width, qMin(fontMetrics().height() + 2, contentsRect().height()));
    mark.rect = QStyle::alignedRect(layoutDirection(), alignment(), around.size(), contentsRect());
    mark.backgroundColor = palette().color(QPalette::Window);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &mark, &painter, this);
}

// ---- WindowAboutBox ----------------------------------------------------------

const QString WindowAboutBox::kApplicationSite = QStringLiteral("https://www.orvanta.example/");
const QString WindowAboutBox::kEngineSite = QStringLiteral("https://korvel.example/");

QPointer<WindowAboutBox> WindowAboutBox::s_instance;

WindowAboutBox* WindowAboutBox::existing()
{
    return s_instance;
}

WindowAboutBox::WindowAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowAboutBox"));
    // A document window with a close box only, fixed size. Its title says
    // what it is, and assistive tools hear the box by it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Bi("About %1", "Informazioni su %1").arg(Host().AppName));
    setFixedSize(289, 217);

    Canvas1 = new QLabel(this);
    // The picture is decoration: it has no name.
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setTextFormat(Qt::PlainText);
    Canvas1->setGeometry(110, 5, 64, 64);
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Canvas1->setPixmap(ImmagineAboutBox());

    StaticText1 = staticText("StaticText1", QString(), 18, this);
    StaticText1->setFont(pixelFont(18, true));
    StaticText1->setGeometry(4, 77, 280, 20);

    StaticText2 = staticText(
        "StaticText2", Bi("Made by the Orvanta developers", "Realizzato dagli sviluppatori di Orvanta"), 10, this);
    StaticText2->setWordWrap(true);
    StaticText2->setGeometry(24, 101, 238, 16);

    StaticText4 = staticText("StaticText4", QString(), 10, this);
    StaticText4->setWordWrap(true);
    StaticText4->setGeometry(4, 153, 280, 28);

    // The links are made from the top down, the order Tab goes through them
    // in, from the upper one.
    QFont linkFont = pixelFont(10);
    linkFont.setUnderline(true);
    StaticText3 = new LinkLabel(QStringLiteral("StaticText3"), kApplicationSite, this);
    StaticText3->setFont(linkFont);
    StaticText3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    StaticText3->setGeometry(4, 122, 280, 20);

    StaticText5 = new LinkLabel(QStringLiteral("StaticText5"), kEngineSite, this);
    StaticText5->setFont(linkFont);
    StaticText5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    StaticText5->setGeometry(4, 181, 280, 20);

    // At opening no link has the focus: the box holds it, so that Return
    // closes the box and a link opens only once the user has chosen it.
    setFocus(Qt::OtherFocusReason);

    // Registered before the controls' Open handlers run.
    s_instance = this;
    StaticText1_Open();
    StaticText4_Open();
}

QString WindowAboutBox::engineText(const QString& versionText)
{
    QString version = versionWord(versionText);
    version.remove(QChar(13));
    version.remove(QChar(10));
    return Bi("Includes the binary version of korvel (", "Include la versione binaria di korvel (") + version
           + QStringLiteral(")") + CR
           + Bi("For more information visit the project site at:", "Per ulteriori informazioni visitare il sito:");
}

void WindowAboutBox::StaticText1_Open()
{
    StaticText1->setText(Host().AppName + QStringLiteral(" v.") + Host().AppVersion);
}

void WindowAboutBox::StaticText4_Open()
{
    // The engine's version command runs each time the box is made.
    QString versionText;
    if (HostExists() && Host().mainWindow()) {
        versionText = engineVersionText();
        // Line ends never reach the label, whatever the engine printed.
        versionText.remove(QChar(13));
        versionText.remove(QChar(10));
    }
    StaticText4->setText(crToDisplay(engineText(versionText)));
}

void WindowAboutBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WindowAboutBox::done(int result)
{
    if (s_instance == this)
        s_instance = nullptr;
    QDialog::done(result);
}

} // namespace orv

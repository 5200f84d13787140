#include "gui/WindowPlugInInfo.h"

#include "platform/Fonts.h"

#include "gui/AppHost.h"
#include "gui/Pictures.h"
#include "platform/Text.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace orv {

namespace {

// One line of plain text, shortened in its middle when it is wider than the
// label; text() keeps the whole text.
class FileNameLabel final : public QLabel {
public:
    explicit FileNameLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

// The frame round the file name. The name's label keeps its own place in
// it, whatever room the style keeps for a caption that the box never has.
class FileNameBox final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QLabel* name = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QGroupBox::resizeEvent(event);
        if (name)
            name->setGeometry(6, 1, qMax(0, width() - 14), 20);
    }
};

QTextCharFormat sizeFormat(int pixelSize)
{
    QTextCharFormat f;
    f.setProperty(QTextFormat::FontPixelSize, pixelSize);
    return f;
}

// The reveal button: a picture button that acts on Return and Enter as on
// Space, rather than let them reach the main window's default button.
class RevealButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            event->accept();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

} // namespace

QPointer<WindowPlugInInfo> WindowPlugInInfo::s_instance;

WindowPlugInInfo* WindowPlugInInfo::instance()
{
    if (!s_instance || s_instance->isClosed())
        s_instance = new WindowPlugInInfo();
    return s_instance;
}

WindowPlugInInfo* WindowPlugInInfo::existing()
{
    return (s_instance && !s_instance->isClosed()) ? s_instance.data() : nullptr;
}

void WindowPlugInInfo::closeExisting()
{
    if (WindowPlugInInfo* panel = existing())
        panel->Close();
}

WindowPlugInInfo::WindowPlugInInfo()
{
    setObjectName(QStringLiteral("WindowPlugInInfo"));
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setFixedWidth(kWidth);

    // EditFieldInfo: styled, read-only, black on white, a vertical scroll bar only.
    EditFieldInfo = new QTextEdit(this);
    EditFieldInfo->setObjectName(QStringLiteral("EditFieldInfo"));
    EditFieldInfo->setAccessibleName(Bi("Plug-in information", "Informazioni sul plug-in"));
    EditFieldInfo->setReadOnly(true);
    EditFieldInfo->setAcceptRichText(false);
    EditFieldInfo->setTabChangesFocus(true);
    EditFieldInfo->setAttribute(Qt::WA_MacShowFocusRect, false);
    EditFieldInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EditFieldInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EditFieldInfo->setFont(pixelFont(10));
    {
        QPalette pal = EditFieldInfo->palette();
        pal.setColor(QPalette::Text, QColor(0, 0, 0));
        pal.setColor(QPalette::Base, QColor(255, 255, 255));
        EditFieldInfo->setPalette(pal);
    }

    StaticText1 = new QLabel(QStringLiteral("File:"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setFont(pixelFont(11, true));
    // One pixel wider than designed, to the left: the bold "File:" is 27 wide.
    StaticText1->setFixedSize(27, 20);

    auto* fileBox = new FileNameBox(this);
    GroupBox1 = fileBox;
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(24);
    GroupBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    LabelPluginFileName = new FileNameLabel(GroupBox1);
    fileBox->name = LabelPluginFileName;
    LabelPluginFileName->setObjectName(QStringLiteral("LabelPluginFileName"));
    LabelPluginFileName->setFont(pixelFont(11, true));
    LabelPluginFileName->setGeometry(6, 1, 254, 20);
    StaticText1->setBuddy(LabelPluginFileName);

    BottoneMostra = new RevealButton(this);
    BottoneMostra->setObjectName(QStringLiteral("BottoneMostra"));
    // A picture alone: its tool tip says what it does, and so does its name.
    BottoneMostra->setToolTip(Bi("Show the plug-in file", "Mostra il file del plug-in"));
    BottoneMostra->setAccessibleName(BottoneMostra->toolTip());
    BottoneMostra->setIcon(QIcon(lente()));
    BottoneMostra->setIconSize(QSize(16, 16));
    BottoneMostra->setFixedSize(21, 21);
    BottoneMostra->setFocusPolicy(Qt::TabFocus);
    BottoneMostra->setFont(pixelFont(10));
    connect(BottoneMostra, &QToolButton::clicked, this, [this] { BottoneMostra_Action(); });

    // The field fills the panel above the file line; the file line keeps to
    // the bottom, "File:" and the button level with the name, one pixel
    // below the box's top.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 2, 1, 4);
    layout->setSpacing(6);
    layout->addWidget(EditFieldInfo, 1);
    auto* fileLine = new QHBoxLayout;
    fileLine->setContentsMargins(0, 0, 0, 0);
    fileLine->setSpacing(0);
    const auto lowered = [](QWidget* control) {
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 1, 0, 0);
        column->setSpacing(0);
        column->addWidget(control);
        column->addStretch(1);
        return column;
    };
    fileLine->addLayout(lowered(StaticText1));
    fileLine->addWidget(GroupBox1, 1, Qt::AlignTop);
    fileLine->addSpacing(4);
    fileLine->addLayout(lowered(BottoneMostra));
    layout->addLayout(fileLine);
}

void WindowPlugInInfo::AddInfo(const QString& title, const QString& text, int titleSize, int textSize,
                               const QColor& colour)
{
    QTextCursor cursor = EditFieldInfo->textCursor();

    // The title replaces any selection; then exactly the title is selected and
    // gets the colour, bold and the title size. With an empty title that style
    // is set at the caret instead, so the text takes it on.
    const int titleStart = cursor.selectionStart();
    cursor.insertText(title);
    const int titleEnd = cursor.position();
    QTextCharFormat titleFormat = sizeFormat(titleSize);
    titleFormat.setForeground(colour);
    titleFormat.setFontWeight(QFont::Bold);
    if (titleEnd > titleStart) {
        cursor.setPosition(titleStart);
        cursor.setPosition(titleEnd, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(titleFormat);
        cursor.setPosition(titleEnd);
    } else {
        cursor.mergeCharFormat(titleFormat);
    }

    // Bold off at the caret; the text goes on in the title's colour.
    QTextCharFormat notBold;
    notBold.setFontWeight(QFont::Normal);
    cursor.mergeCharFormat(notBold);

    const int textStart = cursor.position();
    cursor.insertText(text);
    const int textEnd = cursor.position();
    if (textEnd > textStart) {
        cursor.setPosition(textStart);
        cursor.setPosition(textEnd, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(sizeFormat(textSize));
        cursor.setPosition(textEnd);
    }
    EditFieldInfo->setTextCursor(cursor);
}

void WindowPlugInInfo::SetInfoText(const QString& text)
{
    // A new start: no text and no style left from earlier entries.
    EditFieldInfo->clear();
    QTextCursor cursor(EditFieldInfo->document());
    cursor.select(QTextCursor::Document);
    cursor.setCharFormat(QTextCharFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.clearSelection();
    cursor.insertText(text, QTextCharFormat());
    cursor.movePosition(QTextCursor::Start);
    cursor.setCharFormat(QTextCharFormat());
    EditFieldInfo->setTextCursor(cursor);
    EditFieldInfo->setCurrentCharFormat(QTextCharFormat());
}

void WindowPlugInInfo::setInfoEntries(const QList<PluginInfoEntry>& entries)
{
    SetInfoText(QString());
    QTextCursor batch(EditFieldInfo->document());
    batch.beginEditBlock();
    for (const PluginInfoEntry& e : entries)
        AddInfo(e.title, e.text, e.titleSize, e.textSize, e.colour);
    batch.endEditBlock();
    EditFieldInfo->verticalScrollBar()->setValue(0);
}

void WindowPlugInInfo::setPluginFile(const QString& name, const QByteArray& nameBytes)
{
    LabelPluginFileName->setText(name);
    m_fileBytes = nameBytes;
}

void WindowPlugInInfo::BottoneMostra_Action()
{
    const QString fileName = LabelPluginFileName->text();
    if (fileName.isEmpty())
        return;
    // The bytes count only while the label still shows the name they give.
    if (!m_fileBytes.isEmpty() && QFile::decodeName(m_fileBytes) == fileName)
        Host().MostraFilePlugin(m_fileBytes);
    else
        Host().MostraFilePlugin(fileName);
}

} // namespace orv

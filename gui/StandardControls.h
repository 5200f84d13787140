#pragma once
// The plain controls the windows' pages make the same way: a separator line,
// a static text and a push button, each named, and a tip with CR line breaks.
#include "gui/AccessibleRoles.h"
#include "platform/Text.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace orv {

inline QFrame* separatorLine(const QString& name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Decoration: heard as a separator, with no name.
    hearAs(line, QAccessible::Separator);
    return line;
}

inline QLabel* staticText(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

inline QPushButton* pushButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

inline void setToolTipText(QWidget* w, const QString& text)
{
    w->setToolTip(crToDisplay(text));
}

} // namespace orv

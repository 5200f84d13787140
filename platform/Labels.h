#pragma once
// Labels of the fixed-layout windows: plain text, never markup (some show
// texts from the server or the engine), black on the windows' light pictures
// whatever the desktop theme.
#include "platform/Fonts.h"

#include <QLabel>
#include <QPalette>

namespace orv {

inline QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    return label;
}

// A status line that wraps, read from its top left.
inline QLabel* statusLabel(const QString& objectName, const QString& text, int pixelSize, QWidget* parent)
{
    QLabel* label = plainLabel(objectName, text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(pixelFont(pixelSize));
    return label;
}

} // namespace orv

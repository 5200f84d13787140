#pragma once
// The system font at a size given in pixels: the windows' design sizes are
// points at 72 dpi, so they are used as pixel sizes and the fixed layouts fit.
#include <QApplication>
#include <QFont>

namespace orv {

inline QFont pixelFont(int pixelSize, bool bold = false)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace orv

#pragma once
// The application's own look: the desktop's style, with a frame that marks
// the push button holding the keyboard focus.
class QStyle;

namespace orv {

// A new style for QApplication::setStyle(), which takes it over.
QStyle* newApplicationStyle();

} // namespace orv

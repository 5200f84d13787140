#pragma once
// What assistive tools hear a control as, where Qt's own guess is wrong: a
// window made of a plain widget is heard as a pane, a line between groups
// as an empty frame, an address the user opens as a text, and a menu with a
// check box in front of it has no label.
#include <QAccessible>

class QComboBox;
class QWidget;

namespace orv {

// The widget is heard in `role`: a window (by its title), a link (by its
// text or accessible name), a separator (by nothing). Set before the widget
// is first asked for.
void hearAs(QWidget* widget, QAccessible::Role role);

// The menu is labelled by `label`, the control in front of it (a check box
// as well as a label): a screen reader names the menu by it and reads the
// row it shows as its value. Set before the menu is first asked for.
void labelMenu(QComboBox* menu, QWidget* label);

} // namespace orv

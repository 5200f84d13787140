#pragma once
// The menu bar "MenuBar1": File, Edit and View. Each item's object name is its
// item name (MenuAvviaArrestaServer, MenuOpzioni, ...), so commands can be
// attached to the items by name.
class QMenuBar;
class QWidget;

namespace orv {

QMenuBar* buildMenuBar1(QWidget* parent);

} // namespace orv

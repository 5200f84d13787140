#pragma once
// The plug-in list of the main window's "Plug-ins" tab and the details of the
// selected plug-in. The folder scan and the metadata-to-entries conversion
// need no window: they are in core/PluginScan.h.
#include "core/PluginScan.h"

class QTreeWidget;

namespace orv {

// The columns of ListBoxPlugIns.
enum PluginColumn { ColumnStatus = 0, ColumnName = 1, ColumnFile = 2, ColumnVersion = 3, ColumnFlag = 4 };

// Sorts the list by a column the way a heading press does: ascending on the
// first press of a column, then the other way round on each further press.
void sortPluginList(QTreeWidget* list, int column);

} // namespace orv

#pragma once
// The plug-in list of the main window's "Plug-ins" tab and the details of the
// selected plug-in. The folder scan and the metadata-to-entries conversion
// need no window: they are in core/PluginScan.h; the list's rows are a
// model over the scan's records, gui/PluginListModel.h.
#include "gui/PluginListModel.h"

class QTreeView;

namespace orv {

// Sorts the list by a column the way a heading press does: ascending on the
// first press of a column, then the other way round on each further press.
void sortPluginList(QTreeView* list, int column);

} // namespace orv

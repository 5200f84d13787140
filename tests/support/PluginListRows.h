#pragma once
// The plug-in list of the main window's "Plug-ins" tab as the tests read and
// drive it: its rows through the view's model, a row chosen the way a click
// chooses it.
#include "support/Control.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

namespace orvtest {

// The list of the window's "Plug-ins" tab.
inline QTreeView* pluginList(const QObject* window)
{
    return orv::controlNamed<QTreeView>(window, "ListBoxPlugIns");
}

inline int rowCount(const QTreeView* list)
{
    return list->model()->rowCount();
}

// The text a cell shows.
inline QString cellText(const QTreeView* list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// The texts of a column, from the first row to the last.
inline QStringList columnTexts(const QTreeView* list, int column)
{
    QStringList out;
    for (int row = 0; row < rowCount(list); ++row)
        out << cellText(list, row, column);
    return out;
}

// Makes the row the current and only selected one, as a click on it does.
inline void selectRow(QTreeView* list, int row)
{
    list->setCurrentIndex(list->model()->index(row, 0));
}

// The rows selected, in the view's order.
inline QList<int> selectedRows(const QTreeView* list)
{
    QList<int> out;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        out << index.row();
    std::sort(out.begin(), out.end());
    return out;
}

// A heading's text, as the header shows it.
inline QString headingText(const QTreeView* list, int column)
{
    return list->model()->headerData(column, Qt::Horizontal).toString();
}

} // namespace orvtest

#pragma once
// The rows of the "Plug-ins" tab's list as a model over the folder scan's
// records: the view asks for the cells it shows, and nothing is made for a
// row it does not show.
#include "core/PluginScan.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVariant>

#include <memory>
#include <vector>

namespace orv {

// The columns of ListBoxPlugIns.
enum PluginColumn { ColumnStatus = 0, ColumnName = 1, ColumnFile = 2, ColumnVersion = 3, ColumnFlag = 4 };

class PluginListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // Where a row's file cell keeps the bytes of its file's name when the
    // name it shows does not lead back to the file (PluginRow::fileBytes).
    static constexpr int FileBytesRole = Qt::UserRole + 1;

    explicit PluginListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // Sorts the rows by the texts of a column, by the characters' codes;
    // rows whose texts are the same keep their order, whichever way the
    // order runs. The selection and the current row go with their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The rows of a scan, in its order, in one step; none with no records.
    void setRecords(std::shared_ptr<const PluginRecords> records);

private:
    // The scan's row shown in a row of the list.
    qsizetype recordAt(int row) const { return qsizetype(m_order[size_t(row)]); }
    QString text(qsizetype record, int column) const;

    std::shared_ptr<const PluginRecords> m_records;
    // For each row of the list, the scan's row it shows.
    std::vector<quint32> m_order;
    // The headings' data by column and role.
    QHash<int, QVariant> m_headings[5];
};

} // namespace orv

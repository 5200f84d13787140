// The "Plug-ins" tab's rows as a model over the folder scan's records.
#include "gui/PluginListModel.h"

#include "platform/Text.h"

#include <QStringList>

#include <algorithm>
#include <numeric>

namespace orv {

namespace {

// What the status picture of a row says.
QString spokenState(bool usable)
{
    return usable ? Bi("usable", "utilizzabile") : Bi("needs a more recent Korvel", "richiede un Korvel più recente");
}

// True when the UTF-8 holds a character outside the Basic Multilingual
// Plane (its lead byte is 0xF0 or above).
bool holdsFourByteCharacter(QByteArrayView utf8)
{
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) >= 0xF0; });
}

// The order of two texts as QString compares them, by their UTF-16 code
// units. The bytes of UTF-8 run in the order of the characters' codes, which
// is that of UTF-16's code units unless a character outside the Basic
// Multilingual Plane is among them: then the texts themselves are compared.
int compareTexts(QByteArrayView a, QByteArrayView b)
{
    if (holdsFourByteCharacter(a) || holdsFourByteCharacter(b))
        return QString::fromUtf8(a).compare(QString::fromUtf8(b));
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return uchar(a[i]) < uchar(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

PluginListModel::PluginListModel(QObject* parent) : QAbstractTableModel(parent)
{
    const QStringList headings{QString(QChar(0x2022)), QStringLiteral("Name"), QStringLiteral("File"),
                               QStringLiteral("Version"), QStringLiteral("~")};
    for (int c = 0; c < 5; ++c)
        m_headings[c].insert(Qt::DisplayRole, headings.at(c));
}

int PluginListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int PluginListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QString PluginListModel::text(qsizetype record, int column) const
{
    switch (column) {
    case ColumnName: return m_records->name(record);
    case ColumnFile: return m_records->file(record);
    case ColumnVersion: return m_records->version(record);
    case ColumnFlag: return m_records->usable(record) ? QStringLiteral("1") : QStringLiteral("0");
    default: return QString();
    }
}

QVariant PluginListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const qsizetype record = recordAt(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return text(record, column);
    case FileBytesRole: {
        if (column != ColumnFile)
            return QVariant();
        const QByteArray bytes = m_records->fileBytes(record);
        return bytes.isEmpty() ? QVariant() : QVariant(bytes);
    }
    case Qt::AccessibleTextRole: {
        // The first cell, which shows only a picture and is the current cell
        // as the arrow keys move, is heard as the whole row: the name, the
        // file, the version and what the picture says. The hidden flag is
        // heard by the same words, never as "0" or "1".
        const bool usable = m_records->usable(record);
        if (column == ColumnFlag)
            return spokenState(usable);
        if (column != ColumnStatus)
            return QVariant();
        QStringList shown;
        for (int c : {ColumnName, ColumnFile, ColumnVersion}) {
            const QString cell = text(record, c);
            if (!cell.isEmpty())
                shown << cell;
        }
        return shown.join(QLatin1Char(' ')) + QStringLiteral(", ") + spokenState(usable);
    }
    default: return QVariant();
    }
}

Qt::ItemFlags PluginListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant PluginListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 5)
        return QVariant();
    // A heading's text is also what it is edited as.
    return m_headings[section].value(role == Qt::EditRole ? int(Qt::DisplayRole) : role);
}

bool PluginListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 5)
        return false;
    m_headings[section].insert(role == Qt::EditRole ? int(Qt::DisplayRole) : role, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

void PluginListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= 5 || m_order.empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<quint32> before = m_order;
    const PluginRecords& records = *m_records;
    auto compare = [&records, column](quint32 a, quint32 b) {
        switch (column) {
        case ColumnName: return compareTexts(records.nameUtf8(a), records.nameUtf8(b));
        case ColumnFile: return compareTexts(records.fileUtf8(a), records.fileUtf8(b));
        case ColumnVersion: return compareTexts(records.versionUtf8(a), records.versionUtf8(b));
        case ColumnFlag: return int(records.usable(a)) - int(records.usable(b));
        default: return 0;
        }
    };
    // Ties keep the order they stood in, also when the order runs down.
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_order.begin(), m_order.end(), [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
    else
        std::stable_sort(m_order.begin(), m_order.end(), [&](quint32 a, quint32 b) { return compare(a, b) > 0; });

    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        // Where each of the scan's rows stands now.
        std::vector<quint32> rowOf(m_order.size());
        for (size_t row = 0; row < m_order.size(); ++row)
            rowOf[m_order[row]] = quint32(row);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& index : persistent)
            moved << this->index(int(rowOf[before[size_t(index.row())]]), index.column());
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PluginListModel::setRecords(std::shared_ptr<const PluginRecords> records)
{
    beginResetModel();
    m_records = std::move(records);
    m_order.clear();
    m_order.shrink_to_fit();
    if (m_records) {
        m_order.resize(size_t(m_records->size()));
        std::iota(m_order.begin(), m_order.end(), quint32(0));
    }
    endResetModel();
}

} // namespace orv

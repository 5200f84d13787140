#include "gui/UpdateListBox.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace orv {

namespace {

// Draws the cells of the update list: the window's handlers paint the
// background and set the text's colour and size; the style draws the box and
// the text, always as plain text.
class UpdateListDelegate final : public QStyledItemDelegate {
public:
    explicit UpdateListDelegate(UpdateListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect cell = option.rect;
        bool backgroundDone = false;
        if (m_list->CellBackgroundPaint) {
            painter->save();
            painter->translate(cell.topLeft());
            painter->setClipRect(QRect(0, 0, cell.width(), cell.height()), Qt::IntersectClip);
            backgroundDone =
                m_list->CellBackgroundPaint(*painter, index.row(), index.column(), cell.width(), cell.height());
            painter->restore();
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (backgroundDone) {
            // The selection is part of the background already painted.
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            opt.backgroundBrush = Qt::NoBrush;
            opt.features &= ~QStyleOptionViewItem::Alternate;
        }
        if (m_list->CellTextPaint && m_list->CellTextPaint(opt, index.row(), index.column()))
            opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        fitText(opt, style, widget);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

private:
    // The columns keep their fixed widths; where the system font is wider
    // than the one they were laid out for, a text that would not fit its cell
    // is drawn a little narrower, then smaller, rather than cut.
    static void fitText(QStyleOptionViewItem& opt, const QStyle* style, const QWidget* widget)
    {
        if (opt.text.isEmpty() || opt.font.pixelSize() <= 0)
            return;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int room = opt.rect.width() - 2 * margin;
        auto fits = [&](const QFont& f) { return QFontMetrics(f).horizontalAdvance(opt.text) <= room; };
        QFont font = opt.font;
        for (int stretch : {90, 80}) {
            if (fits(font))
                break;
            font.setStretch(stretch);
        }
        while (!fits(font) && font.pixelSize() > 8)
            font.setPixelSize(font.pixelSize() - 1);
        opt.font = font;
    }

    UpdateListBox* m_list;
};

// A cell of the list: heard by what the window says of it (spokenText), or
// else by its text.
class UpdateListCell final : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;

    QVariant data(int role) const override
    {
        if (role == Qt::AccessibleTextRole) {
            const auto* list = static_cast<const UpdateListBox*>(tableWidget());
            if (list && list->spokenText) {
                const QString spoken = list->spokenText(row(), column());
                if (!spoken.isNull())
                    return spoken;
            }
        }
        return QTableWidgetItem::data(role);
    }
};

} // namespace

UpdateListBox::UpdateListBox(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(kColumnCount);
    setItemDelegate(new UpdateListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    setCornerButtonEnabled(false);
    // One stop of the window's Tab order: the arrow keys move inside it.
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* header = horizontalHeader();
    header->setVisible(true);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Fixed);
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { checkStateChanged(item); });
}

QTableWidgetItem* UpdateListBox::cellItem(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return item(row, column);
}

void UpdateListBox::appendRow()
{
    ++m_settingCell;
    const int row = rowCount();
    insertRow(row);
    for (int column = 0; column < columnCount(); ++column) {
        auto* cell = new UpdateListCell();
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (m_centredColumns.contains(column))
            cell->setTextAlignment(Qt::AlignCenter);
        setItem(row, column, cell);
    }
    setRowHeight(row, kRowHeight);
    --m_settingCell;
}

void UpdateListBox::showRow(int row, const UpdateRow& record)
{
    if (row < 0)
        return;
    while (rowCount() <= row)
        appendRow();
    ++m_settingCell;
    item(row, kNameColumn)->setText(record.name);
    item(row, kInstalledColumn)->setText(record.installed);
    item(row, kAvailableColumn)->setText(record.available);
    QTableWidgetItem* box = item(row, kCheckColumn);
    if (record.tickable) {
        box->setFlags(box->flags() | Qt::ItemIsUserCheckable);
        box->setCheckState(record.ticked ? Qt::Checked : Qt::Unchecked);
    } else {
        box->setFlags(box->flags() & ~Qt::ItemIsUserCheckable);
        // Without a check state Qt draws no box; the check value stays in the record.
        box->setData(Qt::CheckStateRole, QVariant());
    }
    --m_settingCell;
    // The record's state decides how the whole row looks.
    updateRow(row);
}

QString UpdateListBox::Cell(int row, int column) const
{
    const QTableWidgetItem* cell = cellItem(row, column);
    return cell ? cell->text() : QString();
}

void UpdateListBox::updateRow(int row)
{
    if (row >= 0 && row < rowCount())
        viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
}

bool UpdateListBox::IsCellPlain(int row, int column) const
{
    const QTableWidgetItem* cell = cellItem(row, column);
    return !cell || column != kCheckColumn || !(cell->flags() & Qt::ItemIsUserCheckable);
}

bool UpdateListBox::IsCellTicked(int row) const
{
    const QTableWidgetItem* cell = cellItem(row, kCheckColumn);
    return cell && !IsCellPlain(row, kCheckColumn) && cell->checkState() == Qt::Checked;
}

void UpdateListBox::SetColumnCentred(int column)
{
    if (!m_centredColumns.contains(column))
        m_centredColumns << column;
    ++m_settingCell;
    for (int row = 0; row < rowCount(); ++row) {
        if (QTableWidgetItem* cell = item(row, column))
            cell->setTextAlignment(Qt::AlignCenter);
    }
    --m_settingCell;
}

void UpdateListBox::checkStateChanged(QTableWidgetItem* cell)
{
    // The user's changes only: of a cell, the user changes nothing but a box.
    if (m_settingCell > 0 || !cell || cell->column() != kCheckColumn || IsCellPlain(cell->row(), kCheckColumn))
        return;
    if (CellAction)
        CellAction(cell->row(), cell->column());
}

bool UpdateListBox::windowIsActive() const
{
    return isActiveWindow();
}

void UpdateListBox::paintEvent(QPaintEvent* event)
{
    // The area below the last row is striped and lined like rows: the cell
    // painting runs for it with the row numbers the rows there would have.
    if (CellBackgroundPaint) {
        QPainter painter(viewport());
        const int rows = rowCount();
        const int firstEmpty = rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : 0;
        const int viewportWidth = viewport()->width();
        for (int y = firstEmpty, row = rows; y < viewport()->height(); y += kRowHeight, ++row) {
            int right = 0;
            for (int column = 0; column < columnCount(); ++column) {
                if (isColumnHidden(column))
                    continue;
                const int x = columnViewportPosition(column);
                const int width = columnWidth(column);
                right = qMax(right, x + width);
                painter.save();
                painter.translate(x, y);
                painter.setClipRect(QRect(0, 0, width, kRowHeight));
                CellBackgroundPaint(painter, row, column, width, kRowHeight);
                painter.restore();
            }
            if (right < viewportWidth) {
                painter.save();
                painter.translate(right, y);
                painter.setClipRect(QRect(0, 0, viewportWidth - right, kRowHeight));
                CellBackgroundPaint(painter, row, kStateColumn, viewportWidth - right, kRowHeight);
                painter.restore();
            }
        }
        // Beside the rows that exist, where no column reaches.
        if (rows > 0) {
            int right = 0;
            for (int column = 0; column < columnCount(); ++column) {
                if (!isColumnHidden(column))
                    right = qMax(right, columnViewportPosition(column) + columnWidth(column));
            }
            if (right < viewportWidth) {
                for (int row = qMax(0, rowAt(0)); row < rows; ++row) {
                    const int y = rowViewportPosition(row);
                    if (y >= viewport()->height())
                        break;
                    painter.save();
                    painter.translate(right, y);
                    painter.setClipRect(QRect(0, 0, viewportWidth - right, rowHeight(row)));
                    CellBackgroundPaint(painter, row, kStateColumn, viewportWidth - right, rowHeight(row));
                    painter.restore();
                }
            }
        }
    }
    QTableWidget::paintEvent(event);
}

void UpdateListBox::keyPressEvent(QKeyEvent* event)
{
    // Space ticks the current row's box, whichever of its cells is current,
    // as a click on the box does; a plain cell takes no tick. The box becomes
    // the current cell, so that what changed is heard: its module and state.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        QTableWidgetItem* cell = cellItem(currentRow(), kCheckColumn);
        if (cell && !IsCellPlain(cell->row(), kCheckColumn) && (cell->flags() & Qt::ItemIsUserCheckable)
            && (cell->flags() & Qt::ItemIsEnabled)) {
            cell->setCheckState(cell->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            const QModelIndex box = indexFromItem(cell);
            if (currentIndex() == box)
                announceCheckState(box);
            else
                selectionModel()->setCurrentIndex(box, QItemSelectionModel::NoUpdate);
        }
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

QModelIndex UpdateListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
    // From row to row the first cell is current: it is heard as the whole
    // row (spokenText), where another cell would say one column of it.
    switch (action) {
    case MoveUp:
    case MoveDown:
    case MovePageUp:
    case MovePageDown: return next.isValid() ? next.siblingAtColumn(0) : next;
    default: return next;
    }
}

void UpdateListBox::announceCheckState(const QModelIndex& index)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(index.row(), index.column()) : nullptr;
    if (!cell)
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent stateEvent(cell, changed);
    QAccessible::updateAccessibility(&stateEvent);
    // Its name says the state too (spokenText).
    QAccessibleEvent nameEvent(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameEvent);
}

void UpdateListBox::focusInEvent(QFocusEvent* event)
{
    QTableWidget::focusInEvent(event);
    // Reached from the keyboard, the list shows its current row at once:
    // it is the row that Space ticks.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && currentIndex().isValid()
        && !selectionModel()->hasSelection())
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool UpdateListBox::consumeClick(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return true; // below the rows: nothing to select or tick
    if (!CellClick)
        return false;
    const QRect cell = visualRect(index);
    return CellClick(index.row(), index.column(), at.x() - cell.left(), at.y() - cell.top());
}

void UpdateListBox::mousePressEvent(QMouseEvent* event)
{
    m_clickConsumed = consumeClick(event);
    if (m_clickConsumed) {
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
    // A press on a box goes to the box alone; the row is selected all the same.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton && !selectionModel()->isRowSelected(index.row()))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void UpdateListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_clickConsumed) {
        m_clickConsumed = false;
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

void UpdateListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_clickConsumed = consumeClick(event);
    if (m_clickConsumed) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void UpdateListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (m_clickConsumed) {
        event->accept();
        return;
    }
    QTableWidget::mouseMoveEvent(event);
}

} // namespace orv

#pragma once
// The update window's list of the application, the engine and the engine's
// modules: a table that shows the run's row records (core/UpdateRun.h),
// whose cells the window's handlers paint.
#include "core/UpdateRun.h"

#include <QList>
#include <QString>
#include <QTableWidget>
#include <functional>

class QPainter;
class QStyleOptionViewItem;

namespace orv {

// The update window's list: six columns, the sixth with no room, never seen
// and empty. Rows are only ever appended. Column 4 is the check-box column:
// a row that can be ticked shows a box there, the others a plain cell; the
// row's check value is its record's, which a row without a box keeps too.
class UpdateListBox : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 6;
    static constexpr int kNameColumn = 1;
    static constexpr int kInstalledColumn = 2;
    static constexpr int kAvailableColumn = 3;
    static constexpr int kCheckColumn = 4;
    static constexpr int kStateColumn = 5;
    static constexpr int kRowHeight = 20;

    explicit UpdateListBox(QWidget* parent = nullptr);

    // ---- what the window's handlers do with the list ----
    // Shows a row's record: its texts and its box. A row past the last is
    // appended (rows come in order).
    void showRow(int row, const UpdateRow& record);
    // The text a cell shows.
    QString Cell(int row, int column) const;
    // No box is shown in the cell: the user can't tick it.
    bool IsCellPlain(int row, int column) const;
    // The row's box is shown ticked.
    bool IsCellTicked(int row) const;
    // Centres the texts of a column (cells added later included).
    void SetColumnCentred(int column);

    // ---- the list's events, bound by the window ----
    // Paints the whole background of one cell (the painter's origin at the
    // cell's top left, clipped to it). Rows at and past RowCount are the empty
    // area below the last row. True: painted, the list paints no background.
    std::function<bool(QPainter& painter, int row, int column, int width, int height)> CellBackgroundPaint;
    // Adjusts the text colour and font before a cell's text is drawn. True:
    // the text was drawn by the handler.
    std::function<bool(QStyleOptionViewItem& option, int row, int column)> CellTextPaint;
    // A click on a cell, with its position inside the cell. True: consumed.
    std::function<bool(int row, int column, int x, int y)> CellClick;
    // The user changed the check value of a cell.
    std::function<void(int row, int column)> CellAction;
    // What assistive tools hear of a cell in place of its text; a null
    // string leaves its text. The window knows what the rows show.
    std::function<QString(int row, int column)> spokenText;

    // True while the list's window is the active one.
    bool windowIsActive() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QTableWidgetItem* cellItem(int row, int column) const;
    void appendRow();
    // Paints a whole row again.
    void updateRow(int row);
    void checkStateChanged(QTableWidgetItem* item);
    // Tells assistive tools that a cell's box changed while it stayed current.
    void announceCheckState(const QModelIndex& index);
    // True when the click is to be consumed.
    bool consumeClick(QMouseEvent* event);

    int m_settingCell = 0;        // programmatic changes under way
    bool m_clickConsumed = false; // the press being handled was consumed
    QList<int> m_centredColumns;
};

} // namespace orv

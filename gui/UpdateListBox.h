#pragma once
// The update window's list of the application, the engine and the engine's
// modules: a table whose cells the window's handlers paint and whose check
// column keeps a check value in every cell.
#include <QList>
#include <QString>
#include <QTableWidget>
#include <functional>

class QPainter;
class QStyleOptionViewItem;

namespace orv {

// The update window's list: six shown columns (the sixth has no room and is
// never seen) plus the path column beyond them. Rows are only ever appended.
// Column 4 is a check-box column: each of its cells is a box until it is made
// plain; every cell of it keeps a check value of its own, which a plain cell
// holds without showing it.
class UpdateListBox : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 7;
    static constexpr int kCheckColumn = 4;
    static constexpr int kKeywordColumn = 5;
    static constexpr int kPathColumn = 6;
    static constexpr int kRowHeight = 20;

    explicit UpdateListBox(QWidget* parent = nullptr);

    // ---- what the window's handlers do with the list ----
    // Appends a row whose column 0 holds `firstCell`; it becomes the last added row.
    void AddRow(const QString& firstCell);
    // The index of the row added last, -1 before the first.
    int LastIndex() const { return m_lastAdded; }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // Makes a cell of the check column plain: no box is shown and the user
    // can't tick it; its check value stays as it was.
    void SetCellPlain(int row, int column);
    bool IsCellPlain(int row, int column) const;
    bool CellCheck(int row, int column) const;
    void SetCellCheck(int row, int column, bool value);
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
    // Paints a whole row again.
    void updateRow(int row);
    void checkStateChanged(QTableWidgetItem* item);
    // Tells assistive tools that a cell's box changed while it stayed current.
    void announceCheckState(const QModelIndex& index);
    // True when the click is to be consumed.
    bool consumeClick(QMouseEvent* event);

    int m_lastAdded = -1;
    int m_settingCell = 0;        // programmatic changes under way
    bool m_clickConsumed = false; // the press being handled was consumed
    QList<int> m_centredColumns;
};

} // namespace orv

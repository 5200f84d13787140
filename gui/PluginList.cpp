// The "Plug-ins" tab of the main window: the list of the engine's plug-ins,
// its sorting and painting, and the details panel of the selected plug-in.
#include "gui/PluginList.h"

#include "core/Versions.h"
#include "gui/AppHost.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowPlugInInfo.h"
#include "platform/Dialogs.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>

namespace orv {

namespace {

// The list's rows are 18 pixels high.
constexpr int kRowHeight = 18;
// The tab that holds the list (tabs count from 0).
constexpr int kPluginsTab = 2;

// Where the list keeps the column and direction of its last sort.
constexpr const char* kSortColumnProperty = "orvantaSortColumn";
constexpr const char* kSortOrderProperty = "orvantaSortOrder";

const QColor kEvenRow(232, 235, 255);
const QColor kOddRow(255, 255, 255);
const QColor kSelectedActive(100, 100, 255);
const QColor kSelectedInactive(180, 180, 180);
const QColor kRowRule(225, 225, 225);
const QColor kIncompatibleText(230, 0, 0);
// The same red, made readable on the selection: light on the blue of the
// active window, dark on the grey of an inactive one.
const QColor kIncompatibleOnSelectedActive(255, 225, 225);
const QColor kIncompatibleOnSelectedInactive(150, 0, 0);

QColor rowColour(int row, bool selected, bool active)
{
    if (selected)
        return active ? kSelectedActive : kSelectedInactive;
    return row % 2 == 0 ? kEvenRow : kOddRow;
}

// A cell's background: its row's colour, the light rule along its bottom and,
// in the status column of an existing row, the row's picture.
void paintCellBackground(QPainter* painter, const QRect& cell, QColor colour, int column, const QString* flag)
{
    painter->fillRect(cell, colour);
    painter->setPen(kRowRule);
    const int bottom = cell.top() + cell.height() - 1;
    painter->drawLine(cell.left(), bottom, cell.left() + cell.width(), bottom);
    if (column == ColumnStatus && flag) {
        if (*flag == QLatin1String("0"))
            painter->drawPixmap(cell.topLeft() + QPoint(3, 1), alert());
        else
            painter->drawPixmap(cell.topLeft() + QPoint(3, 2), spunta());
    }
}

// Paints every cell of the list: background, rule and picture first, then the
// text (red for a plug-in that needs a newer engine).
class PluginRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // Active means the list's window is the active window (the view's own
        // State_Active follows its keyboard focus).
        const bool active = option.widget ? option.widget->isActiveWindow() : bool(option.state & QStyle::State_Active);
        const QString flag = index.siblingAtColumn(ColumnFlag).data().toString();

        painter->save();
        paintCellBackground(painter, option.rect, rowColour(index.row(), selected, active), index.column(), &flag);
        painter->restore();
        if (index.column() == ColumnStatus)
            return;

        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        opt.backgroundBrush = Qt::NoBrush;
        QColor text = option.palette.color(QPalette::Active, QPalette::Text);
        if (flag == QLatin1String("0") && !selected)
            text = kIncompatibleText;
        else if (flag == QLatin1String("0"))
            text = active ? kIncompatibleOnSelectedActive : kIncompatibleOnSelectedInactive;
        else if (selected && active)
            text = option.palette.color(QPalette::Active, QPalette::HighlightedText);
        opt.palette.setColor(QPalette::Text, text);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
};

// Paints the stripes under the whole viewport before the list draws its rows,
// so that the area right of the last column and the empty rows below the last
// row go on with the stripes (without pictures). Also repaints the list when
// its window becomes active or inactive, since the selection colour follows.
class PluginListBackground final : public QObject {
public:
    explicit PluginListBackground(QTreeView* list) : QObject(list), m_list(list), m_viewport(list->viewport())
    {
        list->installEventFilter(this);
        m_viewport->installEventFilter(this);
    }

    // Events still come while the list is being destroyed (its children's
    // own destructors send them): the list is then no tree view any more,
    // so it is compared by address only and never called.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_viewport)
            paintStripes();
        else if (event->type() == QEvent::ActivationChange && watched == m_list && m_viewport)
            m_viewport->update();
        return false;
    }

private:
    void paintStripes()
    {
        QWidget* viewport = m_list->viewport();
        QPainter painter(viewport);
        const bool active = m_list->isActiveWindow();
        const QAbstractItemModel* model = m_list->model();
        const QItemSelectionModel* selection = m_list->selectionModel();
        const int rowCount = model->rowCount();
        int row = 0;
        int y = 0;
        int height = kRowHeight;
        const QModelIndex top = m_list->indexAt(QPoint(1, 1));
        if (top.isValid()) {
            const QRect r = m_list->visualRect(top);
            row = top.row();
            y = r.top();
            if (r.height() > 0)
                height = r.height();
        }
        for (; y < viewport->height(); y += height, ++row) {
            const bool selected = row < rowCount && selection->isSelected(model->index(row, ColumnStatus));
            const QRect cell(0, y, viewport->width(), height);
            paintCellBackground(&painter, cell, rowColour(row, selected, active), -1, nullptr);
        }
    }

    QTreeView* m_list;
    QPointer<QWidget> m_viewport;
};

} // namespace

void sortPluginList(QTreeView* list, int column)
{
    const QVariant lastColumn = list->property(kSortColumnProperty);
    Qt::SortOrder order = Qt::AscendingOrder;
    if (lastColumn.isValid() && lastColumn.toInt() == column
        && list->property(kSortOrderProperty).toInt() == Qt::AscendingOrder)
        order = Qt::DescendingOrder;
    list->setProperty(kSortColumnProperty, column);
    list->setProperty(kSortOrderProperty, int(order));
    list->header()->setSortIndicator(column, order);
    list->model()->sort(column, order);
}

void setUpPluginList(WindowCtrl& window)
{
    QTreeView* list = window.ListBoxPlugIns;
    QAbstractItemDelegate* previous = list->itemDelegate();
    list->setItemDelegate(new PluginRowDelegate(list));
    if (previous && previous->parent() == list)
        delete previous;
    new PluginListBackground(list);

    // The headings that show a symbol, or are never seen, are heard by words.
    QAbstractItemModel* model = list->model();
    model->setHeaderData(ColumnStatus, Qt::Horizontal, Bi("Compatibility", "Compatibilità"), Qt::AccessibleTextRole);
    model->setHeaderData(ColumnFlag, Qt::Horizontal, Bi("Compatibility", "Compatibilità"), Qt::AccessibleTextRole);

    // Headings sort when pressed; none is pressed at first.
    QHeaderView* header = list->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);

    WindowCtrl* w = &window;
    QObject::connect(header, &QHeaderView::sectionClicked, w, [w](int column) {
        if (!w->ListBoxPlugIns_HeaderPressed(column))
            sortPluginList(w->ListBoxPlugIns, column);
    });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, w, [w] {
        // The selection colour runs across the whole row, beyond the columns.
        w->ListBoxPlugIns->viewport()->update();
        w->ListBoxPlugIns_Change();
    });
    QObject::connect(window.TabPanel1, &QTabWidget::currentChanged, w, [w] { w->TabPanel1_Change(); });
    QObject::connect(window.BevelButton2, &QPushButton::clicked, w, [w] { w->BevelButton2_Action(); });
}

// ---- the main window's handlers ---------------------------------------------

void WindowCtrl::TabPanel1_Change()
{
    if (TabPanel1->currentIndex() != kPluginsTab) {
        WindowPlugInInfo::closeExisting();
        return;
    }
    const QString engineVersion = versionWord(ParseVersion());

    // No row, and so no selection, is left: the details panel closes with it.
    m_pluginModel->setRecords(nullptr);
    WindowPlugInInfo::closeExisting();
    ListBoxPlugIns->setProperty(kSortColumnProperty, QVariant());
    ListBoxPlugIns->header()->setSortIndicator(-1, Qt::AscendingOrder);

    // A scan of an earlier switch ends here: its rows are not shown.
    const quint64 scan = ++m_pluginScan;
    m_pluginFilling = false;

    const QString folder = pluginsFolderPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // The same wording in both editions.
        Platform::dialogs().message(QStringLiteral("Impossibile trovare la cartella dei plug-ins"),
                                    MessageBoxRequest::Icon::Warning);
        return;
    }
    // The folder and its files are read beside the event loop: a folder of
    // 100,000 plug-in files takes seconds. The rows go in at once when it
    // has been read: the view asks only for the rows it shows.
    m_pluginFilling = true;
    scanPluginFolderLater(folder, engineVersion, this, [this, scan](std::shared_ptr<const PluginRecords> records) {
        if (scan != m_pluginScan)
            return;
        m_pluginModel->setRecords(std::move(records));
        m_pluginFilling = false;
        // A heading pressed while the folder was read sorts the rows.
        const QVariant column = ListBoxPlugIns->property(kSortColumnProperty);
        if (column.isValid())
            m_pluginModel->sort(column.toInt(), Qt::SortOrder(ListBoxPlugIns->property(kSortOrderProperty).toInt()));
    });
}

bool WindowCtrl::ListBoxPlugIns_HeaderPressed(int column)
{
    if (column != ColumnStatus)
        return false;
    // The status heading sorts by the (hidden) compatibility flag.
    sortPluginList(ListBoxPlugIns, ColumnFlag);
    return true;
}

void WindowCtrl::ListBoxPlugIns_Change()
{
    const QModelIndexList selected = ListBoxPlugIns->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        WindowPlugInInfo::closeExisting();
        return;
    }
    const int row = selected.first().row();
    const QString fileName = m_pluginModel->index(row, ColumnFile).data().toString();
    // A name that is not valid UTF-8 reaches its file by its own bytes.
    const QByteArray fileBytes =
        m_pluginModel->index(row, ColumnFile).data(PluginListModel::FileBytesRole).toByteArray();
    const QByteArray nativeName = fileBytes.isEmpty() ? QFile::encodeName(fileName) : fileBytes;
    const bool incompatible = m_pluginModel->index(row, ColumnFlag).data().toString() == QLatin1String("0");

    // The file must still lie directly inside the plug-ins folder.
    const QString folder = pluginsFolderPath();
    const bool plainName =
        !nativeName.isEmpty() && nativeName != "." && nativeName != ".." && !nativeName.contains('/');
    const QByteArray path = QFile::encodeName(folder) + '/' + nativeName;
    if (folder.isEmpty() || !plainName || !nativePathExists(path)) {
        Platform::dialogs().message(QStringLiteral("Unable to find the plug-in file."),
                                    MessageBoxRequest::Icon::Warning);
        return;
    }
    // Read in blocks: a file of megabytes is not held whole to find the marker.
    if (!readPluginFile(path))
        return;

    // The daemon, run from the support folder, reads the plug-in by its bare
    // name; the name is one argument whatever characters it holds, and its
    // answer may be as large as the details read.
    const AppHost& app = Host();
    ShellCommand command;
    command.program = app.daemonPath();
    command.arguments = QStringList{QStringLiteral("-x")};
    if (fileBytes.isEmpty())
        command.arguments << fileName;
    else
        command.byteArguments = {fileBytes};
    command.workingDirectory = app.WorkingMacDir;
    command.timeoutMs = 10000;
    command.outputLimit = kPluginInfoOutputLimit;
    const ShellResult result = Platform::shell().run(command);

    WindowPlugInInfo* panel = WindowPlugInInfo::instance();
    panel->ShowWithin(this, DrawerEdge::Right);
    panel->setPluginFile(fileName, fileBytes);

    const std::optional<QList<PluginInfoEntry>> entries = pluginInfoEntries(result.output, incompatible);
    if (!entries) {
        panel->SetInfoText(QStringLiteral("Unable to parse the plug-in!!!"));
        return;
    }
    panel->setInfoEntries(*entries);
}

void WindowCtrl::BevelButton2_Action()
{
    Host().MostraCartellaPlugins();
}

} // namespace orv

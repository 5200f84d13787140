#pragma once
// The plug-in details panel: a drawer on the right of the main window with the
// selected plug-in's metadata as styled text, the plug-in's file name and a
// button that shows that file in the file manager.
#include "core/PluginScan.h"
#include "gui/DrawerPanel.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>

class QGroupBox;
class QLabel;
class QTextEdit;
class QToolButton;

namespace orv {

class WindowPlugInInfo : public DrawerPanel {
    Q_OBJECT
public:
    // The single instance, created (empty) when none exists.
    static WindowPlugInInfo* instance();
    // The single instance, or nullptr; never creates one.
    static WindowPlugInInfo* existing();
    // Closes the panel and ends its instance; nothing happens when none is open.
    static void closeExisting();

    // Appends an entry at the field's caret: the title bold, in the colour and
    // the title size; then the text, not bold, in the text size, going on in
    // the title's colour. Both are inserted as plain text.
    void AddInfo(const QString& title, const QString& text, int titleSize, int textSize,
                 const QColor& colour = QColor(0, 0, 0));
    // Sets the field's whole text, unstyled, with the caret at its start.
    void SetInfoText(const QString& text);
    // Sets the field's text to the entries, each appended as AddInfo() does,
    // in one edit of the field (laid out once, not after every entry), and
    // shows the field's top.
    void setInfoEntries(const QList<PluginInfoEntry>& entries);
    // Shows the plug-in file's name in LabelPluginFileName; nameBytes, when
    // not empty, are the bytes of a name that its text does not lead back to
    // (one that is not valid UTF-8): the reveal button then reaches the file
    // by them.
    void setPluginFile(const QString& name, const QByteArray& nameBytes = QByteArray());
    // The reveal button: shows the labelled plug-in file in the file manager.
    void BottoneMostra_Action();

    static constexpr int kWidth = 330;
    static constexpr int kHeight = 390;
    QSize sizeHint() const override { return {kWidth, kHeight}; }

private:
    WindowPlugInInfo();

    // ---- controls, in the order they are made ----
    QTextEdit* EditFieldInfo = nullptr;
    QLabel* StaticText1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* LabelPluginFileName = nullptr;
    QToolButton* BottoneMostra = nullptr;

    static QPointer<WindowPlugInInfo> s_instance;
    QByteArray m_fileBytes;
};

} // namespace orv

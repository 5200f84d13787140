#pragma once
// The two pages of the options view that hold options: the "Orvanta" page
// (the application's options) and the "korveld service" page (the daemon's).
// Each page makes the controls of its section of the options' table
// (core/Options.h) from the table's rows, owns them, binds each to write its
// option into the live options (core/OptionsModel.h) on each edit, follows
// the live options when they change elsewhere, and runs the boxes' rules
// the table gives. A new option with a check box or a field needs only its
// table row: its page makes, lays out, binds and names its controls.
#include "core/Options.h"
#include "gui/RuleControls.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QFrame;
class QLayout;
class QVBoxLayout;

namespace orv {

class OptionsModel;

// One option's controls, as the options' table names them.
struct OptionControls {
    const OptionRow* row = nullptr;
    QWidget* control = nullptr; // the value's: a check box, an edit field or a menu
    DeactivableCheckBox* box = nullptr;
    DeactivablePopupMenu* companion = nullptr; // the menu of ready values
    QLabel* label = nullptr;
};

class OptionsPage : public QWidget {
    Q_OBJECT
public:
    // The height of the options' fields and menus.
    static constexpr int kFieldHeight = 20;

    // The controls of each option of the page's section, in the table's order.
    const QList<OptionControls>& optionControls() const { return m_controls; }
    // The controls of option `key`, which is one of the page's.
    const OptionControls& controlsOf(const char* key) const;
    // Every option of the page's section as its controls hold it, read into `options`.
    void readOptions(Options& options) const;
    // Sets each option of the page from `options`, in the table's order,
    // each through its control's rule: a check box takes its flag; a text
    // that differs from its field's default sets the field and ticks its
    // box, one equal to it leaves both as they are; a menu selects the row
    // of the value's tag, its last row for any other; a field takes its
    // text. `secretSet` runs right after the secret option is set.
    void applyOptions(const Options& options, const std::function<void()>& secretSet = {});
    // Binds the rule of option `key`'s check box (one that the table does not give).
    void setRule(const char* key, std::function<void()> rule);
    // Each option control's Open: a locked control is free again, a menu gets its rows.
    void openControls();
    // The controls locked while the daemon runs, in the table's order (each
    // option's box, control and menu of ready values); locks them, and gives
    // each back the enabled state it had.
    QList<QWidget*> lockableControls() const;
    void lockControls();
    void unlockControls();
    // The page stops following the live options (its window has closed).
    void stopFollowing();
    // The default of each text whose menu offers ready values becomes that
    // menu's row 0, in front of the others, the selected row number kept.
    void putDefaultsInMenus();
    // The proxy password's field (the table's secret option), or nullptr.
    QLineEdit* passwordField() const;

protected:
    // Makes the controls of `section`'s options; the page's own class lays them out.
    OptionsPage(OptionSection section, OptionsModel& options, const QString& applicationName, const QString& name);
    // The option controls that `lines` do not name, each option on a line
    // of its own (its label or box, its field or menu, its menu of ready values).
    QList<QList<QWidget*>> linesOfOtherOptions(const QList<QWidget*>& placed) const;
    QWidget* controlNamed(const char* name) const;
    static void hearInLayoutOrder(QLayout* layout);
    // A menu of ready values draws its frame and arrow only.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeControls(OptionSection section, const QString& applicationName);
    void setUpControls();
    void bindWrites();
    void follow();
    // The option's value as its controls hold it, read into `options`.
    static void readOption(const OptionControls& c, Options& options);
    // The rule of the box of option `key`, which the table binds to every
    // daemon option's box: the controls of the options under it follow it (a
    // text with a default: its field and menu; unticked, the field goes back
    // to its default).
    void followOptionBox(const char* key);
    // Ticked, an option that replaces the others disables every other
    // option's controls of the page; unticked, each box is enabled and its
    // rule run again.
    void replaceOtherOptions(const OptionRow& row, bool on);
    // The rule of an option's menu of ready values: its row's text goes into the field.
    void companionChosen(const char* key);

    OptionsModel& m_options;
    OptionSection m_section;
    QList<OptionControls> m_controls;
    // The live options as the page last followed them, and whether it is
    // setting its controls from them now.
    Options m_followed;
    bool m_following = false;
    QMetaObject::Connection m_followConnection;
};

// The "Orvanta" page: the application's options, one a line.
class AppPage final : public OptionsPage {
    Q_OBJECT
public:
    AppPage(OptionsModel& options, const QString& applicationName);

    // The automatic stop and the quit after start exclude each other.
    void CheckArrestoAuto_Action();
    void CheckChiudiAppDopoAvvio_Action();

private:
    // `a` is the box whose rule runs.
    static void excludeEachOther(RuleCheckBox* a, RuleCheckBox* b);
};

// The "korveld service" page: the daemon's options line by line, the free
// parameter line, its "Parameters list..." button and the note under it.
class ServicePage final : public OptionsPage {
    Q_OBJECT
public:
    ServicePage(OptionsModel& options, const QString& applicationName);

    // The parameter list of the daemon's usage text, in a box.
    void BottoneParametri_Action();
    void StaticText1_Open();

private:
    void layOut();

    QFrame* Separator2 = nullptr;
    QPushButton* BottoneParametri = nullptr;
    QLabel* StaticText1 = nullptr;
};

} // namespace orv

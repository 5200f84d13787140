// The main window's option controls, which its pages make from the options'
// table (gui/OptionPages.h): the options as a value, set from the
// preferences, and locked while the daemon runs.
#include "core/Options.h"
#include "core/OptionsModel.h"
#include "core/PreferencesFormat.h"
#include "gui/OptionPages.h"
#include "gui/WindowCtrl.h"

namespace orv {

RuleCheckBox* WindowCtrl::applicationBox(const char* key) const
{
    return static_cast<RuleCheckBox*>(m_appPage->controlsOf(key).control);
}

QList<QWidget*> WindowCtrl::deactivableControls() const
{
    // In the table's order: the application's options, then the daemon's.
    return m_appPage->lockableControls() + m_servicePage->lockableControls();
}

void WindowCtrl::lockOptionControls()
{
    m_appPage->lockControls();
    m_servicePage->lockControls();
}

void WindowCtrl::unlockOptionControls()
{
    m_appPage->unlockControls();
    m_servicePage->unlockControls();
}

QLineEdit* WindowCtrl::passwordField() const
{
    QLineEdit* field = m_servicePage->passwordField();
    Q_ASSERT(field);
    return field;
}

// ---- the options as a value -------------------------------------------------------

Options WindowCtrl::optionsOfControls() const
{
    Options o;
    m_appPage->readOptions(o);
    m_servicePage->readOptions(o);
    return o;
}

Options WindowCtrl::options() const
{
    return m_services.options.value();
}

Preferences WindowCtrl::settings() const
{
    Preferences p;
    static_cast<Options&>(p) = options();
    const QPoint place = userPosition();
    p.x = place.x();
    p.y = place.y();
    return p;
}

void WindowCtrl::applySettings(const Preferences& p, const std::function<void()>& passwordSet)
{
    // The position is that of the window's content; the frame around it is
    // the window manager's.
    placeAt(QPoint(p.x, p.y));
    // In the order the preferences file is read: the daemon options, then
    // the application options.
    m_servicePage->applyOptions(p, passwordSet);
    m_appPage->applyOptions(p);
}

} // namespace orv

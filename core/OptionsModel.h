#pragma once
// The options as a live value: the main window's controls write it on each
// edit, and everyone else reads it (the daemon's supervision, the update
// commands' proxy, the mail-client panel, the preferences writer). The
// application object owns the one of the run.
#include "core/Options.h"

#include <QObject>

namespace orv {

class OptionsModel : public QObject {
    Q_OBJECT
public:
    explicit OptionsModel(QObject* parent = nullptr);

    const Options& value() const { return m_value; }
    // Sets the whole value; `changed` is emitted when it differs.
    void set(const Options& value);
    // Sets one option of the table: its flag (for a text with a default, its
    // box's) or its text.
    void setFlag(const OptionRow& row, bool on);
    void setText(const OptionRow& row, const QString& text);

signals:
    void changed();

private:
    Options m_value;
};

} // namespace orv

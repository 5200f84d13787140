/*
 * Holds the options value and emits changed only when a write really alters it, whether the whole
 * value or one member reached through a row's pointer.
 */
#include "core/OptionsModel.h"

namespace orv {

OptionsModel::OptionsModel(QObject* parent) : QObject(parent) {}

void OptionsModel::set(const Options& value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}

void OptionsModel::setFlag(const OptionRow& row, bool on)
{
    Q_ASSERT(row.flag);
    // The row holds a member pointer into Options; an unchanged value returns early, so no changed
    // signal fires.
    if (m_value.*row.flag == on)
        return;
    m_value.*row.flag = on;
    emit changed();
}

void OptionsModel::setText(const OptionRow& row, const QString& text)
{
    Q_ASSERT(row.text);
    if (m_value.*row.text == text)
        return;
    m_value.*row.text = text;
    emit changed();
}

} // namespace orv

#pragma once
#include <QObject>
#include <QString>

namespace orv {

// The update engine. It also owns the key-and-value reader used on command
// output ("Key: value" lines separated by CR).
class KR_Updater : public QObject {
    Q_OBJECT
public:
    explicit KR_Updater(QObject* parent = nullptr);

    // The value after "key:" on the first line that starts with the key,
    // trimmed; empty when no line does.
    QString GetModuleMetaDataValue(const QString& text, const QString& key) const;
};

} // namespace orv

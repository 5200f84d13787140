#pragma once
#include "platform/Timer.h"

#include <QString>

namespace orv {

// The update engine: a timer that paces the stages of an update check and
// reports to its owner only through its signals. It also owns the
// key-and-value reader used on command output ("Key: value" lines separated
// by CR).
//
// Constructed with no arguments it is at rest: timer off, period 1000 ms,
// stage "idle". The checks themselves are not part of this build: a started
// check ends at once, idle, with nothing found.
class KR_Updater : public ModeTimer {
    Q_OBJECT
public:
    explicit KR_Updater(QObject* parent = nullptr);

    // The value after "key:" on the first line that starts with the key,
    // trimmed; empty when no line does.
    QString GetModuleMetaDataValue(const QString& text, const QString& key) const;

    // "idle" while no check runs.
    QString UpdateStage = QStringLiteral("idle");
    // Something newer was found by the last check.
    bool SomeUpdatesAvailables = false;
    // The module steps follow one another at once instead of waiting for the shell.
    bool FastCheckMode = false;
    // The longest a stage may take, in milliseconds.
    int TimeOutPeriod = 60000;

    // Starts a check: clears what the last one found.
    void StartUpdateCheck();
    // Ends the check in progress (the timer stops), tells the owner through
    // UpdateProcessStopped, and only then goes back to "idle".
    void StopUpdateProcess();
    // StopUpdateProcess, then forgets what was found. Callable at any time.
    void ResetUpdateProcess();

signals:
    void UpdateProcessStopped();
};

} // namespace orv

/*
 * Sets up the update engine's timer and implements its CR-separated key reader and its stop and
 * reset steps. Reset runs stop first and then clears the found flag; stop emits
 * UpdateProcessStopped before the stage goes back to idle.
 */
#include "updater/KR_Updater.h"

#include "platform/Text.h"

namespace orv {

KR_Updater::KR_Updater(QObject* parent) : ModeTimer(parent)
{
    setPeriod(1000);
    setMode(0);
}

QString KR_Updater::GetModuleMetaDataValue(const QString& text, const QString& key) const
{
    // Framing the text in CR lets the first line match like any other, and the match on CR plus
    // key plus colon rejects keys that only end with the key; the closing CR gives the last line
    // an end to find.
    const QString framed = CR + text + CR;
    const int at = framed.indexOf(CR + key + QLatin1Char(':'));
    if (at < 0)
        return QString();
    const int colon = framed.indexOf(QLatin1Char(':'), at + 1);
    const int end = framed.indexOf(CR, colon + 1);
    return framed.mid(colon + 1, end - colon - 1).trimmed();
}

void KR_Updater::StartUpdateCheck()
{
    SomeUpdatesAvailables = false;
}

void KR_Updater::StopUpdateProcess()
{
    setMode(0);
    emit UpdateProcessStopped();
    UpdateStage = QStringLiteral("idle");
}

void KR_Updater::ResetUpdateProcess()
{
    StopUpdateProcess();
    SomeUpdatesAvailables = false;
}

} // namespace orv

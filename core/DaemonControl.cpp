#include "core/DaemonControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace orv {

namespace {

// An option's letter and its value, always as two arguments: an empty value
// is an empty argument, so the next letter never becomes this one's value
// and the daemon names the fault itself.
void addOption(QStringList& args, const char* letter, const QString& value)
{
    args << QString::fromLatin1(letter) << value;
}

} // namespace

QStringList splitParameterLine(const QString& line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < line.size()
                       && (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\'))) {
                word += line.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line.at(++i);
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QStringList buildDaemonArguments(const DaemonOptions& o)
{
    if (o.useCustom)
        return splitParameterLine(o.customLine);
    QStringList args;
    if (o.useAddress)
        addOption(args, "-b", o.address);
    if (o.usePort)
        addOption(args, "-p", o.port);
    if (o.useMaxConnections)
        addOption(args, "-t", o.maxConnections);
    if (o.useIdentity && o.identity != o.noIdentity)
        args << QStringLiteral("-u") << o.identity;
    if (o.useLogFormat)
        args << (o.logFormatRow == 0 ? QStringLiteral("-v") : QStringLiteral("-w"));
    if (o.useProxy) {
        args << QStringLiteral("-P") << o.proxyAddress + QLatin1Char(':') + o.proxyPort;
        if (o.useProxyAuth)
            args << QStringLiteral("-A") << o.proxyUser + QLatin1Char(':') + o.proxyPassword;
    }
    return args;
}

QString daemonFileForLookUp(const QString& supportFolder, const QString& daemonName)
{
    if (supportFolder.isEmpty() || daemonName.isEmpty())
        return QString();
    QString folder = QFileInfo(supportFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QDir(supportFolder).absolutePath());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + daemonName;
}

bool daemonFileStartable(const QString& path)
{
    struct stat st {};
    // Nothing there (or nothing that can be looked at): the start fails on
    // its own, as the start of a missing program does.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode);
}

qint64 findDaemonPid(const QList<ProcessInfo>& processes, uint user, const QString& daemonFile,
                     const QString& updaterArguments)
{
    const QStringList updater = updaterArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const ProcessInfo& p : processes) {
        if (p.pid <= 1 || p.uid != user || p.zombie || !runsFile(p, daemonFile))
            continue;
        // The updater script runs as the daemon executable with its own
        // arguments, proxy options or not in front of them.
        bool isUpdater = false;
        if (!updater.isEmpty()) {
            for (int i = 1; i + updater.size() <= p.arguments.size(); ++i) {
                if (p.arguments.mid(i, updater.size()) == updater) {
                    isUpdater = true;
                    break;
                }
            }
        }
        if (!isUpdater)
            return p.pid;
    }
    return -1;
}

qint64 lookUpDaemonPid(ProcessTable& table, const QString& daemonFile, const QString& updaterArguments)
{
    if (daemonFile.isEmpty())
        return -1;
    const uint user = table.currentUser();
    return findDaemonPid(table.userProcessesRunning(user, daemonFile), user, daemonFile, updaterArguments);
}

qint64 lookUpDaemonPid(ProcessTable& table, qint64 remembered, const QString& daemonFile,
                       const QString& updaterArguments)
{
    if (remembered > 1 && !daemonFile.isEmpty()) {
        const uint user = table.currentUser();
        if (const std::optional<ProcessInfo> p = table.process(remembered)) {
            if (findDaemonPid({*p}, user, daemonFile, updaterArguments) == remembered)
                return remembered;
        }
    }
    return lookUpDaemonPid(table, daemonFile, updaterArguments);
}

} // namespace orv

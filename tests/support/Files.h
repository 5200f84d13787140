#pragma once
// The tests' one way to put bytes in a file and to read them back.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

namespace orvtest {

// Writes content to path, its folder made first; the file is replaced, or
// added to with QIODevice::Append. A file that cannot be opened or written
// whole fails the test.
inline void writeFile(const QString& path, const QByteArray& content,
                      QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(mode), qPrintable(path));
    QCOMPARE(f.write(content), content.size());
}

// The bytes of the file at path; nothing when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace orvtest

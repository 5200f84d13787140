#pragma once
// Gzip-compressed tar archives built in memory for tests, hostile ones
// included: links leaving the folder, hard links, devices and FIFOs.
#include <QByteArray>
#include <QList>
#include <QString>

namespace orvtest {

// One archive entry. Type: 'f' file, 'd' folder, 'l' symbolic link, 'h' hard
// link, 'c' character device, 'p' FIFO. "@OUT@" in a path or link target
// stands for the folder passed as `outside` to makeArchive(). A hard link
// with data carries it, as pax allows (libarchive's writer never makes one).
struct ArchiveItem {
    char type = 'f';
    QByteArray path;
    QByteArray data = {};
    int mode = 0644;
    QByteArray link = {};
};

// The modification time of every entry.
inline constexpr qint64 kArchiveMtime = 1600000000;

// The gzip-compressed tar archive of items; trailingZeros zero bytes follow
// the tar's end inside the compressed stream.
QByteArray makeArchive(const QList<ArchiveItem>& items, const QByteArray& outside, qint64 trailingZeros = 0);

// The folders and files below folder as entries, parents first, with their
// modes: what an unpacked archive holds, to pack again or compare.
QList<ArchiveItem> itemsOf(const QString& folder);

} // namespace orvtest

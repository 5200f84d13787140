/*
 * Builds gzip-compressed tar streams in memory and lists an unpacked folder back as entries.
 * Ordinary entries are written one at a time by libarchive, each with its end-of-archive blocks
 * cut off so the pieces can be joined. A hard link that carries data is assembled by hand from pax
 * and ustar headers. makeArchive() joins the pieces, adds a single end-of-archive and compresses
 * the whole as one raw gzip stream.
 */
#include "support/TestArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cstring>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace orvtest {

namespace {

// libarchive write callback: the client data is the QByteArray that collects the output, and
// returning size tells libarchive every byte was taken.
la_ssize_t appendTo(archive*, void* buffer, const void* data, size_t size)
{
    static_cast<QByteArray*>(buffer)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

// One entry as libarchive writes it: its headers, its data and their
// padding, without the archive's end.
QByteArray entryBytes(const ArchiveItem& item, const QByteArray& outside)
{
    QByteArray bytes;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    // With 512-byte blocks the output is padded only to 512, so after close it is the entry's
    // blocks followed by exactly the two zero blocks chopped below.
    archive_write_set_bytes_per_block(a, 512);
    archive_write_open(a, &bytes, nullptr, appendTo, nullptr);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, QByteArray(item.path).replace("@OUT@", outside).constData());
    archive_entry_set_perm(e, mode_t(item.mode));
    archive_entry_set_mtime(e, time_t(kArchiveMtime), 0);
    const QByteArray link = QByteArray(item.link).replace("@OUT@", outside);
    switch (item.type) {
    case 'f':
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, item.data.size());
        break;
    case 'd': archive_entry_set_filetype(e, AE_IFDIR); break;
    case 'l':
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, link.constData());
        break;
    case 'h':
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, link.constData());
        break;
    case 'c':
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, makedev(1, 3));
        break;
    case 'p': archive_entry_set_filetype(e, AE_IFIFO); break;
    }
    archive_write_header(a, e);
    // Only regular files carry data here; a hard link with data never reaches this function,
    // because makeArchive() builds that one by hand.
    if (item.type == 'f' && !item.data.isEmpty())
        archive_write_data(a, item.data.constData(), size_t(item.data.size()));
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    bytes.chop(2 * 512); // the archive's end
    return bytes;
}

// A ustar header block.
QByteArray ustarHeader(const QByteArray& path, char type, qint64 size, const QByteArray& link)
{
    QByteArray block(512, '\0');
    const auto put = [&block](int at, int length, const QByteArray& value) {
        std::memcpy(block.data() + at, value.constData(), size_t(std::min<qsizetype>(length, value.size())));
    };
    // Octal digits padded to length - 1, leaving the field's last byte NUL: size 5 in the 12-byte
    // field gives 00000000005 and then a NUL.
    const auto octal = [&put](int at, int length, qint64 value) {
        put(at, length, QByteArray::number(value, 8).rightJustified(length - 1, '0'));
    };
    put(0, 100, path);
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, kArchiveMtime);
    block[156] = type;
    put(157, 100, link);
    put(257, 6, QByteArray("ustar", 6));
    put(263, 2, "00");
    // The checksum is summed with its own field filled with spaces, then stored as six octal
    // digits, a NUL and a space.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : std::as_const(block))
        sum += static_cast<unsigned char>(c);
    put(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return block;
}

QByteArray padded(QByteArray bytes)
{
    // The outer % 512 leaves an exact multiple unchanged: 5 bytes get 507 zeros, and 512 bytes get
    // none.
    bytes.append(QByteArray((512 - bytes.size() % 512) % 512, '\0'));
    return bytes;
}

// A hard link that carries data: a pax header that gives its size, its
// ustar header, and the data.
QByteArray hardLinkWithData(const QByteArray& path, const QByteArray& link, const QByteArray& data)
{
    // A pax record is "<length> <key>=<value>\n", its length counting itself.
    const QByteArray body = " size=" + QByteArray::number(data.size()) + '\n';
    // Finds the length that equals its own digit count plus the body. For 10 bytes of data the
    // body " size=10" plus a newline is 9 bytes; 10 fails (2+9=11), 11 holds, so the record is "11
    // size=10" plus the newline.
    qsizetype length = body.size() + 1;
    while (QByteArray::number(length).size() + body.size() != length)
        ++length;
    const QByteArray record = QByteArray::number(length) + body;
    // Type 'x' is the pax extended header for the next entry, its name cut to the last 80 bytes so
    // it fits the 100-byte field; type '1' is the hard link, whose size the pax record repeats.
    return ustarHeader("PaxHeader/" + path.right(80), 'x', record.size(), QByteArray()) + padded(record)
           + ustarHeader(path, '1', data.size(), link) + padded(data);
}

// The tar stream compressed with gzip, zero bytes after its end.
QByteArray gzipped(const QByteArray& tar, qint64 trailingZeros)
{
    QByteArray bytes;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // The raw format with the gzip filter compresses one entry's bytes as a bare stream; the
    // declared size also counts the trailing zeros.
    archive_write_set_format_raw(a);
    archive_write_open(a, &bytes, nullptr, appendTo, nullptr);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "tar");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, tar.size() + trailingZeros);
    archive_write_header(a, e);
    archive_entry_free(e);
    archive_write_data(a, tar.constData(), size_t(tar.size()));
    const QByteArray zeros(1024 * 1024, '\0');
    // Zeros go out in pieces of at most 1 MiB: 2.5 MiB is written as 1, 1 and 0.5 MiB.
    for (qint64 left = trailingZeros; left > 0; left -= zeros.size())
        archive_write_data(a, zeros.constData(), size_t(std::min<qint64>(left, zeros.size())));
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

} // namespace

QByteArray makeArchive(const QList<ArchiveItem>& items, const QByteArray& outside, qint64 trailingZeros)
{
    QByteArray tar;
    for (const ArchiveItem& item : items) {
        if (item.type == 'h' && !item.data.isEmpty())
            tar += hardLinkWithData(QByteArray(item.path).replace("@OUT@", outside),
                                    QByteArray(item.link).replace("@OUT@", outside), item.data);
        else
            tar += entryBytes(item, outside);
    }
    // One end-of-archive for the whole stream, since each piece had its own removed.
    tar += QByteArray(2 * 512, '\0'); // the archive's end
    return gzipped(tar, trailingZeros);
}

QList<ArchiveItem> itemsOf(const QString& folder)
{
    QList<ArchiveItem> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    // Sorting puts each folder before what it holds, since a path sorts before any longer path it
    // begins.
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        const QByteArray rel = QFile::encodeName(QDir(folder).relativeFilePath(path));
        QFile f(path);
        // A folder's entry ends in '/'. Anything that is neither a folder nor readable is left
        // out, and only the permission bits of the mode are kept.
        if (S_ISDIR(st.st_mode))
            items.append({'d', rel + '/', {}, int(st.st_mode & 0777)});
        else if (f.open(QIODevice::ReadOnly))
            items.append({'f', rel, f.readAll(), int(st.st_mode & 0777)});
    }
    return items;
}

} // namespace orvtest

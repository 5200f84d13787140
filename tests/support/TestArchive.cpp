#include "support/TestArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace orvtest {

namespace {

la_ssize_t appendTo(archive*, void* buffer, const void* data, size_t size)
{
    static_cast<QByteArray*>(buffer)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

} // namespace

QByteArray makeArchive(const QList<ArchiveItem>& items, const QByteArray& outside)
{
    QByteArray bytes;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(a, &bytes, nullptr, appendTo, nullptr);
    for (const ArchiveItem& item : items) {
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
        if (item.type == 'f' && !item.data.isEmpty())
            archive_write_data(a, item.data.constData(), size_t(item.data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

QList<ArchiveItem> itemsOf(const QString& folder)
{
    QList<ArchiveItem> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        const QByteArray rel = QFile::encodeName(QDir(folder).relativeFilePath(path));
        QFile f(path);
        if (S_ISDIR(st.st_mode))
            items.append({'d', rel + '/', {}, int(st.st_mode & 0777)});
        else if (f.open(QIODevice::ReadOnly))
            items.append({'f', rel, f.readAll(), int(st.st_mode & 0777)});
    }
    return items;
}

} // namespace orvtest

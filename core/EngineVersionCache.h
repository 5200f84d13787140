#pragma once
// The installed daemon's answer to "-V", kept for the daemon file it came
// from, so that engineVersionOutput() (core/SupportFolder.h) runs the daemon
// again only when that file changed. The application object owns the
// program's one for the whole run; a test makes its own.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace orv {

// The installed daemon's answer to "-V" and the daemon file it came from
// (its size, times and identity).
struct EngineVersionAnswer {
    QString file;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;  // the status change time, nanoseconds
    quint64 inode = 0;
    quint64 device = 0;
    QString output;
    // How the asking went. A daemon that ran past its time limit or could
    // not be started gave no answer of the file's. One that ran past its
    // time limit is kept (asking it again would hold the program as long
    // again); one that could not start is asked again.
    bool timedOut = false;
    bool started = true;
    bool answered() const { return started && !timedOut; }
    // The same file as it was: a rewrite or a replacement changes at least
    // its change time or its inode, even where its size and modification
    // time were kept.
    bool sameFile(const EngineVersionAnswer& o) const
    {
        return file == o.file && size == o.size && modified == o.modified && changed == o.changed && inode == o.inode
               && device == o.device;
    }
};

// The answer kept, as engineVersionOutput(), rememberEngineVersion() and
// EngineVersionAhead::handTo() keep it. Made (by the application object, or
// by a test) before any use; while it lives it is the one
// engineVersionCache() returns.
class EngineVersionCache {
public:
    EngineVersionCache();
    ~EngineVersionCache();
    EngineVersionCache(const EngineVersionCache&) = delete;
    EngineVersionCache& operator=(const EngineVersionCache&) = delete;

    // The answer kept; none before the daemon has been asked, or after an
    // asking that could not start it.
    std::optional<EngineVersionAnswer> answer;
};

// The application's engine version cache, which engineVersionText() uses.
EngineVersionCache& engineVersionCache();

} // namespace orv

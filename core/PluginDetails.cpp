// The plug-in details: the daemon's "-x" metadata (an XML document after
// whatever the daemon prints first) turned into the entries of the details
// panel. Every text taken from the document is plain text. The document is
// read once, as a stream, taking only what the entries show.
#include "core/PluginScan.h"

#include "core/LogTail.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <utility>

namespace orv {

namespace {

const QString kLineEnd = QStringLiteral("\n");
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);

// The text with each of its lines cut after kPluginInfoLineLimit characters
// (never between the two halves of a character outside the BMP), the cut
// marked.
QString boundedLines(const QString& text)
{
    if (text.size() <= kPluginInfoLineLimit)
        return text;
    QString out;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf(QChar(10), from);
        const bool last = end < 0;
        if (last)
            end = text.size();
        if (end - from <= kPluginInfoLineLimit) {
            out += QStringView(text).sliced(from, end - from);
        } else {
            qsizetype cut = from + kPluginInfoLineLimit;
            if (cut < end && text.at(cut - 1).isHighSurrogate())
                ++cut;
            out += QStringView(text).sliced(from, cut - from);
            if (cut < end)
                out += QString::fromUtf8(kLogLineCutMarker);
        }
        if (last)
            break;
        out += QChar(10);
        from = end + 1;
    }
    return out;
}

// The answer read in one pass as a stream, with what the details take from
// it: the document is never built, and the pass stops at the first element
// too deep, so that a hostile answer costs no more than its bounds. An element's text is what the document would give for it: the
// text of every text node below it, nodes of white space alone left out.
class AnswerReader {
public:
    explicit AnswerReader(const QString& xml) : m_reader(xml) {}

    // The next token; false at the end, on an error, or past a bound.
    bool next()
    {
        if (m_failed || m_reader.atEnd())
            return false;
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > kPluginInfoMaxDepth)
                m_failed = true;
            break;
        case QXmlStreamReader::EndElement: --m_depth; break;
        case QXmlStreamReader::Invalid: m_failed = true; break;
        default: break;
        }
        return !m_failed;
    }
    bool failed() const { return m_failed || m_reader.hasError(); }
    int depth() const { return m_depth; }
    bool atStart() const { return m_reader.isStartElement(); }
    // The end of the element that began at `depth`.
    bool atEndOf(int depth) const { return m_reader.isEndElement() && m_depth < depth; }
    bool atText() const { return m_reader.isCharacters() && !m_reader.isWhitespace(); }
    QStringView text() const { return m_reader.text(); }
    QStringView name() const { return m_reader.qualifiedName(); }
    QStringView attribute(QLatin1StringView name) const { return m_reader.attributes().value(name); }

    // Reads to the end of the element whose start the reader is at.
    bool skip()
    {
        const int depth = m_depth;
        while (next()) {
            if (atEndOf(depth))
                return true;
        }
        return false;
    }
    // The same, adding its text to *out.
    bool readText(QString* out)
    {
        const int depth = m_depth;
        while (next()) {
            if (atEndOf(depth))
                return true;
            if (atText())
                *out += text();
        }
        return false;
    }
    // The same for a description's text: LF removed from it, each "<br/>"
    // written as text and each br element a line end; the text of other
    // elements is kept.
    bool readDescription(QString* out)
    {
        const int depth = m_depth;
        while (next()) {
            if (atEndOf(depth))
                return true;
            if (atText()) {
                QString part = text().toString();
                part.remove(QChar(10));
                part.replace(QLatin1String("<br/>"), kLineEnd);
                *out += part;
            } else if (atStart()) {
                if (name() == QLatin1String("br")) {
                    *out += kLineEnd;
                    if (!skip())
                        return false;
                } else if (!readDescription(out)) {
                    return false;
                }
            }
        }
        return false;
    }
    // Calls child() at the start of each element directly inside the one
    // whose start the reader is at; child() reads it to its end (or skip()s).
    template <typename Child>
    bool readChildren(Child&& child)
    {
        const int depth = m_depth;
        while (next()) {
            if (atEndOf(depth))
                return true;
            if (atStart() && !child())
                return false;
        }
        return false;
    }

private:
    QXmlStreamReader m_reader;
    int m_depth = 0;
    bool m_failed = false;
};

// The English description among the description children of a descriptions
// element, whose start the reader is at; *any: whether it has a description
// child at all. "N/A" when none of them is English.
bool readEnglishDescription(AnswerReader& a, QString* description, bool* any = nullptr)
{
    bool found = false;
    const bool ok = a.readChildren([&] {
        if (a.name() != QLatin1String("description"))
            return a.skip();
        if (any)
            *any = true;
        if (found || a.attribute(QLatin1StringView("lang")) != QLatin1String("en"))
            return a.skip();
        found = true;
        QString text;
        const bool read = a.readDescription(&text);
        *description = boundedLines(text);
        return read;
    });
    if (!found)
        *description = QStringLiteral("N/A");
    return ok;
}

// What the details take from the answer.
struct PluginInfo {
    QString name, version, requireVersion, license, url, homepage;
    QList<std::pair<QString, QString>> authors; // name, contact
    QStringList domains;
    bool hasDescriptions = false;
    QString description;
    QList<std::pair<QString, QString>> parameters; // name, description
};

// The text of the element the reader is at, bounded; *seen set: only the
// first element of a name counts.
bool readField(AnswerReader& a, QString* field, bool* seen)
{
    if (*seen)
        return a.skip();
    *seen = true;
    QString text;
    const bool ok = a.readText(&text);
    *field = boundedLines(text);
    return ok;
}

std::optional<PluginInfo> readAnswer(const QString& xml)
{
    AnswerReader a(xml);
    while (a.next() && !a.atStart()) {
    }
    if (a.failed() || !a.atStart())
        return std::nullopt;
    PluginInfo info;
    // Another root element: every entry reads an empty value.
    const bool plugin = a.name() == QLatin1String("plugin");
    bool seen[10] = {};
    const bool read = a.readChildren([&] {
        const QStringView name = a.name();
        if (!plugin)
            return a.skip();
        if (name == QLatin1String("name"))
            return readField(a, &info.name, &seen[0]);
        if (name == QLatin1String("version"))
            return readField(a, &info.version, &seen[1]);
        if (name == QLatin1String("require_version"))
            return readField(a, &info.requireVersion, &seen[2]);
        if (name == QLatin1String("license"))
            return readField(a, &info.license, &seen[3]);
        if (name == QLatin1String("url"))
            return readField(a, &info.url, &seen[4]);
        if (name == QLatin1String("homepage"))
            return readField(a, &info.homepage, &seen[5]);
        if (name == QLatin1String("authors") && !std::exchange(seen[6], true)) {
            return a.readChildren([&] {
                if (a.name() != QLatin1String("author"))
                    return a.skip();
                QString author, contact;
                bool nameSeen = false, contactSeen = false;
                const bool ok = a.readChildren([&] {
                    if (a.name() == QLatin1String("name"))
                        return readField(a, &author, &nameSeen);
                    if (a.name() == QLatin1String("contact"))
                        return readField(a, &contact, &contactSeen);
                    return a.skip();
                });
                if (info.authors.size() <= kPluginInfoMaxEntries)
                    info.authors.append({author, contact});
                return ok;
            });
        }
        if (name == QLatin1String("domains") && !std::exchange(seen[7], true)) {
            return a.readChildren([&] {
                if (a.name() != QLatin1String("domain"))
                    return a.skip();
                QString domain;
                const bool ok = a.readText(&domain);
                if (info.domains.size() <= kPluginInfoMaxEntries)
                    info.domains.append(boundedLines(domain));
                return ok;
            });
        }
        if (name == QLatin1String("descriptions") && !std::exchange(seen[8], true))
            return readEnglishDescription(a, &info.description, &info.hasDescriptions);
        if (name == QLatin1String("parameters") && !std::exchange(seen[9], true)) {
            return a.readChildren([&] {
                if (a.name() != QLatin1String("parameter"))
                    return a.skip();
                const QString parameter = boundedLines(a.attribute(QLatin1StringView("name")).toString());
                QString description = QStringLiteral("N/A");
                bool descriptionsSeen = false;
                const bool ok = a.readChildren([&] {
                    if (a.name() != QLatin1String("descriptions") || std::exchange(descriptionsSeen, true))
                        return a.skip();
                    return readEnglishDescription(a, &description);
                });
                if (info.parameters.size() <= kPluginInfoMaxEntries)
                    info.parameters.append({parameter, description});
                return ok;
            });
        }
        return a.skip();
    });
    // Whatever follows the root element must be well formed too.
    while (read && a.next()) {
    }
    if (!read || a.failed())
        return std::nullopt;
    return info;
}

PluginInfoEntry entry(const QString& title, const QString& text, int titleSize, int textSize,
                      const QColor& colour = kBlack)
{
    return PluginInfoEntry{title, text, titleSize, textSize, colour};
}

PluginInfoEntry spacer(int size)
{
    return entry(QString(), kLineEnd, size, size);
}

// The first `length` characters of text, and the rest of a character outside
// the BMP that runs across the cut.
QString firstCharacters(const QString& text, qsizetype length)
{
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        ++length;
    return text.first(qMin(length, text.size()));
}

// The first kPluginInfoMaxEntries entries, and after them one of the cut
// marker when there were more.
void boundEntryCount(QList<PluginInfoEntry>& entries)
{
    if (entries.size() <= kPluginInfoMaxEntries)
        return;
    entries.resize(kPluginInfoMaxEntries);
    entries << entry(QString(), QString::fromUtf8(kLogLineCutMarker) + kLineEnd, 11, 10);
}

// The entries up to kPluginInfoShownLimit characters of titles and texts:
// the one that passes it cut there and marked, none after it.
void boundShownText(QList<PluginInfoEntry>& entries)
{
    qsizetype shown = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        PluginInfoEntry& e = entries[i];
        const qsizetype room = kPluginInfoShownLimit - shown;
        if (e.title.size() + e.text.size() <= room) {
            shown += e.title.size() + e.text.size();
            continue;
        }
        if (e.title.size() >= room) {
            e.title = firstCharacters(e.title, room);
            e.text.clear();
        } else {
            e.text = firstCharacters(e.text, room - e.title.size());
        }
        e.text += QString::fromUtf8(kLogLineCutMarker) + kLineEnd;
        entries.resize(i + 1);
        return;
    }
}

} // namespace

std::optional<QList<PluginInfoEntry>> pluginInfoEntries(const QString& output, bool incompatible)
{
    const qsizetype start = output.indexOf(QLatin1String("<?xml version="));
    if (start < 0)
        return std::nullopt;
    if (output.size() - start > kPluginInfoMaxSize)
        return std::nullopt;
    // Read where it stands in the output, not copied first.
    const std::optional<PluginInfo> read =
        readAnswer(QString::fromRawData(output.constData() + start, output.size() - start));
    if (!read)
        return std::nullopt;
    const PluginInfo& info = *read;

    QList<PluginInfoEntry> out;
    out << entry(QStringLiteral("Name: "), info.name + kLineEnd, 16, 16);
    out << spacer(2);
    out << entry(QStringLiteral("Version: "), info.version + kLineEnd, 11, 12);
    out << spacer(10);
    if (incompatible)
        out << entry(QStringLiteral("Required Korvel version: "),
                     info.requireVersion + kLineEnd
                         + QStringLiteral("Warning: this plug-in requires a more recent Korvel version and could "
                                          "not be used.")
                         + kLineEnd,
                     10, 11, kRed);
    else
        out << entry(QStringLiteral("Required Korvel version: "), info.requireVersion + kLineEnd, 10, 11);
    out << spacer(10);
    out << entry(QStringLiteral("License: "), info.license + kLineEnd, 11, 10);
    out << entry(QStringLiteral("URL: "), info.url + kLineEnd, 11, 10);
    out << entry(QStringLiteral("Home page: "), info.homepage + kLineEnd, 11, 10);
    out << spacer(10);

    if (!info.authors.isEmpty())
        out << entry(QStringLiteral("Authors:"), kLineEnd, 11, 10);
    for (const auto& [name, contact] : info.authors)
        out << entry(QStringLiteral("> "), name + QStringLiteral(" [") + contact + QStringLiteral("]") + kLineEnd, 11,
                     10);
    out << spacer(10);

    if (!info.domains.isEmpty())
        out << entry(QStringLiteral("Domains:"), kLineEnd, 11, 10);
    for (const QString& domain : info.domains)
        out << entry(QStringLiteral("> "), domain + kLineEnd, 11, 10);
    out << spacer(10);

    if (info.hasDescriptions) {
        out << entry(QStringLiteral("Description:"), kLineEnd, 11, 10);
        out << entry(QString(), info.description + kLineEnd, 11, 10);
    }
    out << spacer(10);

    // Each parameter's name and description come from the same element.
    if (!info.parameters.isEmpty())
        out << entry(QStringLiteral("Parameters:"), kLineEnd, 11, 10);
    for (const auto& [name, description] : info.parameters)
        out << entry(name + QStringLiteral(": "), description + kLineEnd, 11, 10);
    boundEntryCount(out);
    boundShownText(out);
    return out;
}

} // namespace orv

// The plug-in details: the daemon's "-x" metadata (an XML document after
// whatever the daemon prints first) turned into the entries of the details
// panel. Every text taken from the document is plain text.
#include "core/PluginScan.h"

#include "core/LogTail.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

namespace orv {

namespace {

const QString kLineEnd = QStringLiteral("\n");
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);

// The first child element called name; a null element when there is none
// (or when parent itself is null).
QDomElement child(const QDomElement& parent, const QString& name)
{
    return parent.isNull() ? QDomElement() : parent.firstChildElement(name);
}

// The child elements called name, in document order. Text, comments and the
// blanks between elements do not count.
QList<QDomElement> children(const QDomElement& parent, const QString& name)
{
    QList<QDomElement> out;
    if (parent.isNull())
        return out;
    for (QDomElement e = parent.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        out << e;
    return out;
}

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

// The text an element holds, bounded; empty for a missing or empty element.
QString value(const QDomElement& element)
{
    return element.isNull() ? QString() : boundedLines(element.text());
}

// A description's text: its text with LF removed, each "<br/>" written as
// text and each br element a line end; the text of other elements is kept.
void appendDescriptionText(const QDomNode& node, QString& out)
{
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText()) { // CDATA sections included
            QString text = n.toText().data();
            text.remove(QChar(10));
            text.replace(QLatin1String("<br/>"), kLineEnd);
            out += text;
        } else if (n.isElement()) {
            if (n.toElement().tagName() == QLatin1String("br"))
                out += kLineEnd;
            else
                appendDescriptionText(n, out);
        }
    }
}

// The English description among the description children of a descriptions
// element; "N/A" when there is none.
QString englishDescription(const QDomElement& descriptions)
{
    for (const QDomElement& d : children(descriptions, QStringLiteral("description"))) {
        if (d.attribute(QStringLiteral("lang")) == QLatin1String("en")) {
            QString text;
            appendDescriptionText(d, text);
            return boundedLines(text);
        }
    }
    return QStringLiteral("N/A");
}

// True when the document nests no deeper than kPluginInfoMaxDepth. Read as a
// stream, which stops at the first element too deep, so that a hostile answer
// never reaches the document builder.
bool nestingWithinBounds(const QString& xml)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kPluginInfoMaxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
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

} // namespace

std::optional<QList<PluginInfoEntry>> pluginInfoEntries(const QString& output, bool incompatible)
{
    const qsizetype start = output.indexOf(QLatin1String("<?xml version="));
    if (start < 0)
        return std::nullopt;
    if (output.size() - start > kPluginInfoMaxSize)
        return std::nullopt;
    const QString xml = output.mid(start);
    if (!nestingWithinBounds(xml))
        return std::nullopt;
    QDomDocument document;
    if (!document.setContent(xml))
        return std::nullopt;

    QDomElement plugin = document.documentElement();
    if (plugin.tagName() != QLatin1String("plugin"))
        plugin = QDomElement();

    auto field = [&plugin](const char* name) { return value(child(plugin, QString::fromLatin1(name))); };

    QList<PluginInfoEntry> out;
    out << entry(QStringLiteral("Name: "), field("name") + kLineEnd, 16, 16);
    out << spacer(2);
    out << entry(QStringLiteral("Version: "), field("version") + kLineEnd, 11, 12);
    out << spacer(10);
    if (incompatible)
        out << entry(QStringLiteral("Required Korvel version: "),
                     field("require_version") + kLineEnd
                         + QStringLiteral("Warning: this plug-in requires a more recent Korvel version and could "
                                          "not be used.")
                         + kLineEnd,
                     10, 11, kRed);
    else
        out << entry(QStringLiteral("Required Korvel version: "), field("require_version") + kLineEnd, 10, 11);
    out << spacer(10);
    out << entry(QStringLiteral("License: "), field("license") + kLineEnd, 11, 10);
    out << entry(QStringLiteral("URL: "), field("url") + kLineEnd, 11, 10);
    out << entry(QStringLiteral("Home page: "), field("homepage") + kLineEnd, 11, 10);
    out << spacer(10);

    const QList<QDomElement> authors = children(child(plugin, QStringLiteral("authors")), QStringLiteral("author"));
    if (!authors.isEmpty())
        out << entry(QStringLiteral("Authors:"), kLineEnd, 11, 10);
    for (const QDomElement& author : authors)
        out << entry(QStringLiteral("> "),
                     value(child(author, QStringLiteral("name"))) + QStringLiteral(" [")
                         + value(child(author, QStringLiteral("contact"))) + QStringLiteral("]") + kLineEnd,
                     11, 10);
    out << spacer(10);

    const QList<QDomElement> domains = children(child(plugin, QStringLiteral("domains")), QStringLiteral("domain"));
    if (!domains.isEmpty())
        out << entry(QStringLiteral("Domains:"), kLineEnd, 11, 10);
    for (const QDomElement& domain : domains)
        out << entry(QStringLiteral("> "), value(domain) + kLineEnd, 11, 10);
    out << spacer(10);

    const QDomElement descriptions = child(plugin, QStringLiteral("descriptions"));
    if (!children(descriptions, QStringLiteral("description")).isEmpty()) {
        out << entry(QStringLiteral("Description:"), kLineEnd, 11, 10);
        out << entry(QString(), englishDescription(descriptions) + kLineEnd, 11, 10);
    }
    out << spacer(10);

    // Each parameter's name and description come from the same element.
    const QList<QDomElement> parameters =
        children(child(plugin, QStringLiteral("parameters")), QStringLiteral("parameter"));
    if (!parameters.isEmpty())
        out << entry(QStringLiteral("Parameters:"), kLineEnd, 11, 10);
    for (const QDomElement& parameter : parameters)
        out << entry(boundedLines(parameter.attribute(QStringLiteral("name"))) + QStringLiteral(": "),
                     englishDescription(child(parameter, QStringLiteral("descriptions"))) + kLineEnd, 11, 10);
    return out;
}

} // namespace orv

/*
 * Turns a plug-in's Lua source into an XML description of its metadata. runPluginDetails locates
 * and reads the file, wraps it in a LuaText and hands it to readPluginMetadata. That function
 * takes the simple entries by raw quoted-text search and the list entries by parsing their
 * assigned constant tables into a PluginMetadata. pluginMetadataXml then writes the result,
 * passing every text through xmlEscape. A problem with one entry becomes a warning on standard
 * error rather than failing the run.
 */
#include "PluginDetails.h"

#include "Config.h"
#include "LuaText.h"

#include <cstdio>
#include <iostream>

namespace korveld {

namespace {

// Texts of a value that is a single text or a list of texts.
std::vector<std::string> textList(const LuaValue& v)
{
    // Keyed entries are ignored and numbers keep their source text, so {"a", 2, x = "b"} gives "a"
    // and "2".
    std::vector<std::string> out;
    if (v.isString()) {
        out.push_back(v.text);
    } else if (v.isTable()) {
        for (const LuaField& f : v.fields)
            if (f.positional && (f.value.isString() || f.value.kind == LuaValue::Kind::Number))
                out.push_back(f.value.text);
    }
    return out;
}

// Language-keyed texts: {en = "...", it = "..."}; a bare text counts as English.
PluginMetadata::Texts languageTexts(const LuaValue& v)
{
    // Positional texts are filed under "en" as well, so {"hi", it = "ciao"} gives ("en", "hi") and
    // ("it", "ciao"); values that are not strings are skipped.
    PluginMetadata::Texts out;
    if (v.isString()) {
        out.emplace_back("en", v.text);
    } else if (v.isTable()) {
        for (const LuaField& f : v.fields) {
            if (!f.value.isString())
                continue;
            out.emplace_back(f.positional ? std::string("en") : f.key, f.value.text);
        }
    }
    return out;
}

// Accepts each parameter as a bare name, as a table with name and description or descriptions, or
// as a keyed entry. Positional items of any other kind are dropped, and a table item without a
// name still yields a parameter with an empty name.
std::vector<PluginMetadata::Parameter> parameterList(const LuaValue& v)
{
    std::vector<PluginMetadata::Parameter> out;
    if (!v.isTable())
        return out;
    for (const LuaField& f : v.fields) {
        PluginMetadata::Parameter p;
        const LuaValue& item = f.value;
        if (f.positional) {
            if (item.isString()) {
                p.name = item.text; // a bare parameter name
            } else if (item.isTable()) {
                if (const LuaValue* n = item.get("name"))
                    p.name = n->text;
                const LuaValue* d = item.get("description");
                if (!d)
                    d = item.get("descriptions");
                if (d)
                    p.descriptions = languageTexts(*d);
            } else {
                continue;
            }
        } else {
            // folder = { en = "...", it = "..." }
            p.name = f.key;
            const LuaValue* d = item.isTable() ? item.get("description") : nullptr;
            if (!d && item.isTable())
                d = item.get("descriptions");
            // A keyed value that is a string, or a language table without a description field,
            // serves directly as the descriptions.
            p.descriptions = languageTexts(d ? *d : item);
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<LuaValue> tableEntry(const LuaText& text, const char* key, std::vector<std::string>& warnings)
{
    try {
        return text.assignedValue(key);
    } catch (const LuaSyntaxError& e) {
        warnings.push_back(std::string(key) + ": " + e.what());
        return std::nullopt;
    }
}

// The tag is written as given and only the text is escaped, so callers pass literal tag names.
void element(std::string& out, const char* tag, const std::string& text)
{
    out += '<';
    out += tag;
    out += '>';
    out += xmlEscape(text);
    out += "</";
    out += tag;
    out += '>';
}

void descriptionList(std::string& out, const PluginMetadata::Texts& texts)
{
    out += "<descriptions>";
    for (const auto& [lang, text] : texts) {
        out += "<description lang=\"" + xmlEscape(lang) + "\">";
        out += xmlEscape(text);
        out += "</description>";
    }
    out += "</descriptions>";
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not valid.
size_t utf8Length(const std::string& s, size_t i)
{
    // Needs i < s.size(). Bytes C3 A9 give n = 2 and cp = 0xE9, which is valid; C0 80 decodes to 0
    // in two bytes, an overlong form, and yields 0, as do surrogates, values above 0x10FFFF and
    // U+FFFE or U+FFFF.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned long cp = 0;
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return n;
}

// An existing path is used as given. A relative one is then tried under src/lua/ of the working
// directory and then of the executable's folder, while an absolute path that is not a regular file
// ends the search.
std::string findPluginFile(const std::string& file, const std::string& exeFolder)
{
    if (file.empty())
        return {};
    if (isRegularFile(file))
        return file;
    if (file.front() == '/')
        return {};
    for (const std::string& folder : {std::string("src/lua/"), exeFolder + "/src/lua/"}) {
        const std::string candidate = folder + file;
        if (isRegularFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace

std::string xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Each byte that starts no valid sequence is replaced on its own, so two stray bytes give
        // two U+FFFD; valid multibyte sequences are copied unchanged.
        const size_t n = utf8Length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD for a byte that is not UTF-8
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // CR and tab are written as character references because XML line-end handling turns a
        // literal CR into a line feed, and attribute normalisation turns a literal tab into a
        // space.
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += '\n'; break;
        default:
            // Control characters below 0x20 other than tab, CR and LF are dropped, not replaced.
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c; // other control characters cannot stand in XML 1.0
        }
        ++i;
    }
    return out;
}

PluginMetadata readPluginMetadata(const LuaText& text, std::vector<std::string>& warnings)
{
    PluginMetadata m;
    // These entries come from the raw text search, so they are found even when tokenising stopped
    // early.
    m.name = text.quotedValue("PLUGIN_NAME");
    m.version = text.quotedValue("PLUGIN_VERSION");
    m.requireVersion = text.quotedValue("PLUGIN_REQUIRE_VERSION");
    m.license = text.quotedValue("PLUGIN_LICENSE");
    m.url = text.quotedValue("PLUGIN_URL");
    m.homepage = text.quotedValue("PLUGIN_HOMEPAGE");

    std::vector<std::string> names;
    std::vector<std::string> contacts;
    if (auto v = tableEntry(text, "PLUGIN_AUTHORS_NAMES", warnings))
        names = textList(*v);
    if (auto v = tableEntry(text, "PLUGIN_AUTHORS_CONTACTS", warnings))
        contacts = textList(*v);
    // Authors are paired with contacts by position; a missing contact stays empty, and contacts
    // beyond the names are ignored.
    for (size_t k = 0; k < names.size(); ++k)
        m.authors.push_back({names[k], k < contacts.size() ? contacts[k] : std::string()});

    if (auto v = tableEntry(text, "PLUGIN_DOMAINS", warnings))
        m.domains = textList(*v);
    if (auto v = tableEntry(text, "PLUGIN_DESCRIPTIONS", warnings))
        m.descriptions = languageTexts(*v);
    if (auto v = tableEntry(text, "PLUGIN_PARAMETERS", warnings))
        m.parameters = parameterList(*v);
    if (text.lexError())
        warnings.push_back("file read only up to a fault: " + *text.lexError());
    return m;
}

std::string pluginMetadataXml(const PluginMetadata& m)
{
    // The lists are written without blanks between their elements, so that
    // a list's child nodes are exactly its entries.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugin>\n";
    // Every element is written even when its value is empty, so the document always has the same
    // structure.
    element(out, "name", m.name);
    out += '\n';
    element(out, "version", m.version);
    out += '\n';
    element(out, "require_version", m.requireVersion);
    out += '\n';
    element(out, "license", m.license);
    out += '\n';
    element(out, "url", m.url);
    out += '\n';
    element(out, "homepage", m.homepage);
    out += "\n<authors>";
    for (const auto& a : m.authors) {
        out += "<author>";
        element(out, "name", a.name);
        element(out, "contact", a.contact);
        out += "</author>";
    }
    out += "</authors>\n<domains>";
    for (const auto& d : m.domains)
        element(out, "domain", d);
    out += "</domains>\n";
    descriptionList(out, m.descriptions);
    out += "\n<parameters>";
    for (const auto& p : m.parameters) {
        out += "<parameter name=\"" + xmlEscape(p.name) + "\">";
        descriptionList(out, p.descriptions);
        out += "</parameter>";
    }
    out += "</parameters>\n</plugin>\n";
    return out;
}

int runPluginDetails(const std::string& prog, const std::string& file, const std::string& exeFolder)
{
    const std::string path = findPluginFile(file, exeFolder);
    if (path.empty()) {
        std::cerr << prog << ": cannot open plug-in '" << file << "': no such file\n";
        return 1;
    }
    const auto source = readFile(path);
    if (!source) {
        std::cerr << prog << ": cannot read plug-in '" << path << "'\n";
        return 1;
    }
    // A raw substring test on the whole text, so the name inside a comment also passes.
    if (source->find("PLUGIN_VERSION") == std::string::npos) {
        std::cerr << prog << ": '" << file << "' is not a plug-in (it has no PLUGIN_VERSION)\n";
        return 1;
    }
    const LuaText text(*source);
    std::vector<std::string> warnings;
    const PluginMetadata meta = readPluginMetadata(text, warnings);
    for (const auto& w : warnings)
        std::cerr << prog << ": " << file << ": " << w << '\n';
    // The marker line goes to standard output ahead of the XML document.
    std::cout << "korveld: plug-in metadata follows\n" << pluginMetadataXml(meta);
    std::cout.flush();
    // Returns 1 when writing to or flushing standard output failed.
    return std::cout ? 0 : 1;
}

} // namespace korveld

// korveld -x FILE: the metadata of one plug-in as an XML document.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korveld {

class LuaText;

struct PluginMetadata {
    struct Author {
        std::string name;
        std::string contact;
    };
    using Texts = std::vector<std::pair<std::string, std::string>>; // language, text
    struct Parameter {
        std::string name;
        Texts descriptions;
    };

    std::string name;
    std::string version;
    std::string requireVersion;
    std::string license;
    std::string url;
    std::string homepage;
    std::vector<Author> authors;
    std::vector<std::string> domains;
    Texts descriptions;
    std::vector<Parameter> parameters;
};

// Reads the metadata of a plug-in file; problems with single entries are
// appended to warnings and leave that entry empty.
PluginMetadata readPluginMetadata(const LuaText& text, std::vector<std::string>& warnings);

// The XML document for the metadata, beginning with the XML declaration.
std::string pluginMetadataXml(const PluginMetadata& meta);

// Text made safe for XML character data or attribute values: the special
// characters escaped, invalid UTF-8 and disallowed control characters replaced.
std::string xmlEscape(const std::string& text);

// Runs "-x FILE". exeFolder is where the executable lies.
int runPluginDetails(const std::string& prog, const std::string& file, const std::string& exeFolder);

} // namespace korveld

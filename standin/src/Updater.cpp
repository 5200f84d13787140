/*
 * Stands in for the module updater script run with -e: runUpdater checks the words after -e, then
 * prints either the modules' metadata or one module's source, and returns an exit status. Both
 * answers come from the config when it names a metadata file or a sources folder, and otherwise
 * from the files compiled into the executable. shippedModules turns that compiled-in table into
 * ModuleInfo records, reading each version through LuaText. builtInMetadata lists those records as
 * update blocks, and uses isNewerVersion to mark modules that need a newer engine than the
 * configured version.
 */
#include "Updater.h"

#include "Config.h"
#include "LuaText.h"
#include "ShippedFiles.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>

namespace korveld {

namespace {

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// "modules/include/support/html.lua" -> "support.html"; "src/lua/x.lua" -> "x"
std::string moduleName(const std::string& path, const std::string& folder)
{
    // Callers pass only paths that start with folder, so the prefix is cut by length alone. The
    // size > 4 test leaves a bare ".lua" name unstripped rather than empty.
    std::string name = path.substr(folder.size());
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
        name.resize(name.size() - 4);
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

// A module name fit to be looked up as a file name in a folder.
bool isPlainName(const std::string& name)
{
    // A leading '.' rules out "." and "..", and a '/' or NUL rules out anything but one file
    // directly inside the sources folder.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

int usage(const std::string& prog, const std::string& what)
{
    // Returns 1 so that runUpdater can hand it straight back as its exit status.
    std::cerr << prog << ": updater.lua: " << what << "\n"
              << "usage: " << prog
              << " [-P host:port [-A user:password]] -e updater.lua php "
                 "fetch_modules_metadata | fetch_module NAME\n";
    return 1;
}

} // namespace

std::vector<ModuleInfo> shippedModules()
{
    std::vector<ModuleInfo> modules;
    std::vector<ModuleInfo> plugins;
    // A file counts only if it lies under the right folder and its text mentions the version key.
    // A plug-in file without PLUGIN_VERSION, or a file elsewhere, is skipped.
    for (std::size_t k = 0; k < kShippedFileCount; ++k) {
        const ShippedFile& f = kShippedFiles[k];
        ModuleInfo m;
        m.path = f.path;
        // Takes size bytes from the table, so the source needs no terminating NUL.
        m.source.assign(reinterpret_cast<const char*>(f.data), f.size);
        const LuaText text(m.source);
        if (startsWith(m.path, "modules/include/") && m.source.find("MODULE_VERSION") != std::string::npos) {
            m.name = moduleName(m.path, "modules/include/");
            m.version = text.quotedValue("MODULE_VERSION");
            m.requireVersion = text.quotedValue("MODULE_REQUIRE_VERSION");
            modules.push_back(std::move(m));
        } else if (startsWith(m.path, "src/lua/") && m.source.find("PLUGIN_VERSION") != std::string::npos) {
            m.name = moduleName(m.path, "src/lua/");
            m.version = text.quotedValue("PLUGIN_VERSION");
            m.requireVersion = text.quotedValue("PLUGIN_REQUIRE_VERSION");
            plugins.push_back(std::move(m));
        }
    }
    auto byPath = [](const ModuleInfo& a, const ModuleInfo& b) { return a.path < b.path; };
    std::sort(modules.begin(), modules.end(), byPath);
    std::sort(plugins.begin(), plugins.end(), byPath);
    // Each group is sorted by path, and then plug-ins are appended after the library modules.
    modules.insert(modules.end(), plugins.begin(), plugins.end());
    return modules;
}

bool isNewerVersion(const std::string& candidate, const std::string& installed)
{
    // Reads up to three numbers and ignores a fourth level. A part that is missing or not numeric
    // reads as 0, so "1.2" gives {1,2,0} and "" gives {0,0,0}.
    auto levels = [](const std::string& v) {
        std::array<long, 3> out{0, 0, 0};
        size_t pos = 0;
        for (long& level : out) {
            if (pos > v.size())
                break;
            const auto dot = v.find('.', pos);
            const std::string part = v.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
            level = std::strtol(part.c_str(), nullptr, 10);
            if (dot == std::string::npos)
                break;
            pos = dot + 1;
        }
        return out;
    };
    // std::array compares level by level. For example "1.10" against "1.9.9" is {1,10,0} >
    // {1,9,9}, which is true, whereas plain string order would say false.
    return levels(candidate) > levels(installed);
}

std::string builtInMetadata(const std::string& engineVersion)
{
    std::string out;
    for (const ModuleInfo& m : shippedModules()) {
        // A module that states no requirement reads as "0.0.0", which gives {0,0,0} and so never
        // needs a newer engine.
        const std::string required = m.requireVersion.empty() ? std::string("0.0.0") : m.requireVersion;
        // For example, with required "2.1" and engine "2.0.5", {2,1,0} > {2,0,5}, so can_update is
        // false and why_cannot_update reads " needs Korvel 2.1".
        const bool tooNew = isNewerVersion(required, engineVersion);
        // Blocks are separated by one blank line: each block ends in '\n', and every block after
        // the first starts with another '\n'.
        if (!out.empty())
            out += '\n';
        out += "module_name: " + m.name + '\n';
        out += "local_version: " + m.version + '\n';
        out += "local_path_old: " + m.path + '\n';
        // The offered version equals the local one, so every block reads as already up to date.
        out += "version: " + m.version + '\n';
        out += "require_version: " + required + '\n';
        out += std::string("can_update: ") + (tooNew ? "false" : "true") + '\n';
        out += "should_update: false\n";
        out += "why_cannot_update:" + (tooNew ? " needs Korvel " + required : std::string()) + '\n';
    }
    return out;
}

int runUpdater(const std::string& prog, const Config& cfg, const std::vector<std::string>& args)
{
    // Only the base name is compared, so a path ending in updater.lua is accepted too.
    if (args.empty() || baseName(args[0]) != "updater.lua")
        return usage(prog, "no such script '" + (args.empty() ? std::string() : args[0]) + "'");
    if (args.size() < 2 || args[1] != "php")
        return usage(prog, "the update channel must be 'php'");
    if (args.size() < 3)
        return usage(prog, "command missing");

    const std::string& command = args[2];
    if (command == "fetch_modules_metadata") {
        if (args.size() != 3)
            return usage(prog, "fetch_modules_metadata takes no argument");
        // The configured delay comes before any output, whichever source answers.
        sleepMs(cfg.delayMs);
        if (!cfg.modulesMetadata.empty()) {
            const auto text = readFile(cfg.modulesMetadata);
            if (!text) {
                std::cerr << prog << ": updater.lua: cannot read modules metadata '" << cfg.modulesMetadata << "'\n";
                return 1;
            }
            std::cout << *text;
        } else {
            std::cout << builtInMetadata(cfg.version);
        }
    } else if (command == "fetch_module") {
        if (args.size() != 4)
            return usage(prog, "fetch_module needs exactly one module name");
        const std::string& name = args[3];
        sleepMs(cfg.delayMs);
        std::string source;
        bool found = false;
        if (!cfg.moduleSources.empty()) {
            // A name that fails isPlainName is not looked up at all and ends as an unknown module.
            if (isPlainName(name)) {
                for (const std::string& candidate :
                     {cfg.moduleSources + '/' + name, cfg.moduleSources + '/' + name + ".lua"}) {
                    if (auto text = readFile(candidate)) {
                        source = std::move(*text);
                        found = true;
                        break;
                    }
                }
            }
        } else {
            // Here the name is matched against the dotted module name, for example "support.html".
            for (const ModuleInfo& m : shippedModules()) {
                if (m.name == name) {
                    source = m.source;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            std::cerr << prog << ": updater.lua: unknown module '" << name << "'\n";
            return 1;
        }
        std::cout << source;
    } else {
        return usage(prog, "unknown command '" + command + "'");
    }
    std::cout.flush();
    // A failed write to standard output turns a success into status 1.
    if (!std::cout)
        return 1;
    // The configured exit code, when set, replaces 0 on success.
    return cfg.exitCode.value_or(0);
}

} // namespace korveld

// korveld -e updater.lua php fetch_modules_metadata | fetch_module NAME
#pragma once

#include <string>
#include <vector>

namespace korveld {

struct Config;

struct ModuleInfo {
    std::string name; // "http", "support.html", "aurora_mail"
    std::string path; // relative path in the engine folder
    std::string version;
    std::string requireVersion;
    std::string source;
};

// The modules and plug-ins shipped with this engine, library modules first.
std::vector<ModuleInfo> shippedModules();

// True when version candidate is newer than installed, comparing three
// dot-separated numeric levels (missing levels read as 0).
bool isNewerVersion(const std::string& candidate, const std::string& installed);

// Metadata blocks describing the shipped modules as up to date; a module
// that needs an engine newer than engineVersion cannot be updated.
std::string builtInMetadata(const std::string& engineVersion);

// Runs the updater script. args are the words after "-e".
int runUpdater(const std::string& prog, const Config& cfg, const std::vector<std::string>& args);

} // namespace korveld

// korveld: settings read from korveld.conf beside the executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korveld {

inline constexpr const char* kBuiltInVersion = "0.2.9";

struct Config {
    std::string version = kBuiltInVersion; // what -V and the greeting report
    std::optional<long> crashAfterMs;      // daemon: exit abruptly after this long
    std::optional<int> exitCode;           // updater exit code; daemon crash code
    long delayMs = 0;                      // pause before answering updater commands
    long versionDelayMs = 0;               // pause before answering -V
    std::string modulesMetadata;           // file printed for fetch_modules_metadata
    std::string moduleSources;             // folder that fetch_module reads from
    std::string path;                      // the conf file read, empty when none
    std::vector<std::string> warnings;     // lines that could not be understood
};

// Real path of the running executable (/proc/self/exe, else argv[0]).
std::string executablePath(const char* argv0);

// Folder part of a path ("." when it has none).
std::string folderOf(const std::string& path);

// Last component of a path.
std::string baseName(const std::string& path);

// Reads <folder>/korveld.conf; a missing file gives the built-in settings.
Config loadConfig(const std::string& folder);

// Parses conf text; relative paths are resolved against baseFolder.
Config parseConfig(const std::string& text, const std::string& baseFolder);

// Whole content of a file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);

// Sleeps for the given number of milliseconds (nothing for <= 0).
void sleepMs(long ms);

} // namespace korveld

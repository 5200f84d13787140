/*
 * Reads the korveld settings and provides small file helpers. executablePath and folderOf locate
 * the folder the settings live in, and readFile loads the conf text whole. parseConfig turns key =
 * value lines into a Config, keeping the default for any line it cannot use and recording a
 * warning for it. loadConfig joins these steps; sleepMs gives pauses that resume after signals.
 */
#include "Config.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korveld {

namespace {

// Strips spaces, tabs, CR and LF at both ends; text made only of these gives an empty string.
std::string trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The whole text must be the number: "12ms" fails because ptr stops short of last, a leading '+'
// or space fails, and a value out of T's range fails with result_out_of_range.
template <typename T>
std::optional<T> toNumber(const std::string& s)
{
    T value{};
    const char* first = s.data();
    const char* last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || s.empty())
        return std::nullopt;
    return value;
}

// An absolute path or an empty value is kept; "mods" with base "/opt/k" gives "/opt/k/mods".
std::string resolve(const std::string& value, const std::string& baseFolder)
{
    if (value.empty() || value.front() == '/')
        return value;
    return baseFolder + '/' + value;
}

} // namespace

std::string executablePath(const char* argv0)
{
    char buf[PATH_MAX + 1];
    // readlink ends the text with no NUL, so only n bytes are taken; Linux appends " (deleted)"
    // when the running file was removed, and that suffix is cut off.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n > 0) {
        std::string p(buf, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
            p.resize(p.size() - deleted.size());
        return p;
    }
    // Without /proc, argv0 goes through realpath, else is returned as given; with no argv0 at all
    // the bare name "korveld" is the answer.
    if (argv0 && *argv0) {
        if (char* real = ::realpath(argv0, nullptr)) {
            std::string p(real);
            std::free(real);
            return p;
        }
        return argv0;
    }
    return "korveld";
}

// "bin" gives ".", "/k" gives "/", and "/opt/k/bin" gives "/opt/k".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> readFile(const std::string& path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return ss.str();
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void sleepMs(long ms)
{
    if (ms <= 0)
        return;
    // 1500 ms splits into 1 s and 500000000 ns.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into ts, so a sleep cut short by a signal resumes for
    // the remainder only.
    while (::nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// Keys match case-sensitively, and a later line for a key overrides an earlier one. A rejected
// value leaves the default and adds a warning naming the line.
Config parseConfig(const std::string& text, const std::string& baseFolder)
{
    Config cfg;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            cfg.warnings.push_back("line " + std::to_string(lineNo) + ": no '=' in \"" + line + "\"");
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // A value written as "0.3" becomes 0.3; a lone quote character is kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);

        auto badNumber = [&] {
            cfg.warnings.push_back("line " + std::to_string(lineNo) + ": " + key + " needs a number, not \"" + value
                                   + "\"");
        };
        if (key == "version") {
            cfg.version = value;
        } else if (key == "crash_after_ms") {
            if (auto n = toNumber<long>(value); n && *n >= 0)
                cfg.crashAfterMs = *n;
            else
                badNumber();
        } else if (key == "exit_code") {
            // Only 0 to 255 is taken, the range a process exit status can carry.
            if (auto n = toNumber<int>(value); n && *n >= 0 && *n <= 255)
                cfg.exitCode = *n;
            else
                badNumber();
        } else if (key == "delay_ms") {
            if (auto n = toNumber<long>(value); n && *n >= 0)
                cfg.delayMs = *n;
            else
                badNumber();
        } else if (key == "version_delay_ms") {
            if (auto n = toNumber<long>(value); n && *n >= 0)
                cfg.versionDelayMs = *n;
            else
                badNumber();
        } else if (key == "modules_metadata") {
            cfg.modulesMetadata = resolve(value, baseFolder);
        } else if (key == "module_sources") {
            cfg.moduleSources = resolve(value, baseFolder);
        } else {
            cfg.warnings.push_back("line " + std::to_string(lineNo) + ": unknown key \"" + key + "\"");
        }
    }
    return cfg;
}

Config loadConfig(const std::string& folder)
{
    const std::string path = folder + "/korveld.conf";
    const auto text = readFile(path);
    // A missing or unreadable file gives the defaults, with an empty path and no warnings.
    if (!text)
        return Config{};
    Config cfg = parseConfig(*text, folder);
    cfg.path = path;
    return cfg;
}

} // namespace korveld

// korveld: the Korvel engine's daemon, as shipped in the engine archive.
//
//   korveld [options]                  run the POP3 gateway
//   korveld -V | -h | -x FILE          version, usage, plug-in metadata
//   korveld [-P ..] -e updater.lua ..  run the module updater
//
// Behaviour can be adjusted with korveld.conf beside the executable; see
// README.md in this folder.

#include "Config.h"
#include "Daemon.h"
#include "PluginDetails.h"
#include "Updater.h"

#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace korveld;

namespace {

// Pads the second usage line with as many spaces as prog has characters, so its options line up
// under those of the first.
void printUsage(const std::string& prog, const Config& cfg)
{
    std::cout << "korveld " << cfg.version << " - Korvel webmail to POP3 gateway\n"
              << "\n"
              << "usage: " << prog << " [-b address] [-p port] [-t connections] [-u identity]\n"
              << "       " << std::string(prog.size(), ' ') << " [-v | -w] [-P host:port [-A user:password]]\n"
              << "       " << prog << " -V\n"
              << "       " << prog << " -h\n"
              << "       " << prog << " -x plugin.lua\n"
              << "       " << prog << " [-P host:port [-A user:password]] -e updater.lua php COMMAND\n"
              << "\n"
              << "Without -V, -h, -x or -e, korveld runs as the gateway: it listens for POP3\n"
              << "clients, logs in to the webmail service that the user's domain belongs to\n"
              << "through the matching plug-in of src/lua/, and hands the mail over as POP3.\n"
              << "\n"
              << "Gateway options:\n"
              << "  -b address     address to bind to (default 0.0.0.0, every interface)\n"
              << "  -p port        port to listen on (default 2000)\n"
              << "  -t number      maximum number of concurrent connections (default 5)\n"
              << "  -u identity    browser identity presented to the webmail sites\n"
              << "                 (default: a random browser)\n"
              << "  -v             standard log: connections, logins and sessions\n"
              << "  -w             detailed log: also every POP3 command and reply\n"
              << "                 (passwords are never written to the log)\n"
              << "  -P host:port   reach the webmail sites through this web proxy\n"
              << "  -A user:pass   user name and password for the web proxy\n"
              << "\n"
              << "Other commands:\n"
              << "  -V             print the version (\"korveld X.Y.Z\") and exit\n"
              << "  -h             print this help and exit\n"
              << "  -x FILE        print the metadata of a plug-in as XML and exit; FILE is\n"
              << "                 looked for as given, then in src/lua/ of the current\n"
              << "                 folder, then in src/lua/ beside the executable\n"
              << "  -e updater.lua php COMMAND\n"
              << "                 run the module updater; COMMAND is one of\n"
              << "                   fetch_modules_metadata   describe every module and plug-in\n"
              << "                   fetch_module NAME        print the source of module NAME\n"
              << "                 -P and -A before -e set the proxy the updater uses\n"
              << "\n"
              << "The log goes to standard output, one line per event. SIGTERM or SIGINT\n"
              << "stops the gateway cleanly.\n"
              << "\n"
              << "Settings for testing can be put in korveld.conf beside the executable\n"
              << "(version, delay_ms, exit_code, crash_after_ms, modules_metadata,\n"
              << "module_sources, version_delay_ms).\n"
              << "\n"
              << "Exit status: 0 on success, 1 on a usage error or failure.\n";
}

// Returns 1 so that main can return it directly.
int usageError(const std::string& prog, const std::string& what)
{
    std::cerr << prog << ": " << what << "\n"
              << "Try '" << prog << " -h' for more information.\n";
    return 1;
}

// Accepts only a whole decimal int. Empty text, trailing characters ("80x"), a leading '+' or
// space, and values outside int are rejected. "-5" parses, so callers check the range themselves.
std::optional<int> toInt(const std::string& s)
{
    int v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

// For these letters the value is either attached ("-p2000") or taken from the next word ("-p
// 2000").
bool takesValue(char letter)
{
    switch (letter) {
    case 'b':
    case 'p':
    case 't':
    case 'u':
    case 'P':
    case 'A':
    case 'x': return true;
    default: return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string exe = executablePath(argc > 0 ? argv[0] : nullptr);
    const std::string exeFolder = folderOf(exe);
    // Falls back to the resolved executable path when argv[0] is missing or empty.
    const std::string prog = baseName(argc > 0 && argv[0] && *argv[0] ? std::string(argv[0]) : exe);
    // The config is loaded before parsing, so -h and -V report the configured version.
    const Config cfg = loadConfig(exeFolder);

    // Skips argv[0] only when it exists, so argc == 0 gives no arguments.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    DaemonOptions opt;
    enum class Action { Daemon, Help, Version, Details, Updater } action = Action::Daemon;
    std::string detailsFile;
    std::vector<std::string> updaterArgs;
    // A repeated letter overwrites its earlier value. Iteration runs in letter order ('A' and 'P'
    // before the lowercase letters), so the first bad value reported follows that order, not the
    // command line.
    std::map<char, std::string> gateway; // option letter -> value as given

    // Parsing stops at the first word that chooses an action other than the gateway. For example,
    // with "-h -z", -z is never looked at.
    for (size_t i = 0; i < args.size() && action == Action::Daemon; ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
            action = Action::Help;
            break;
        }
        if (a == "--version") {
            action = Action::Version;
            break;
        }
        // Rejects a lone "-", words without a leading '-', and "--" words other than the two
        // above. "--x" is reported as an unknown option, while "x" and "-" are reported as
        // unexpected arguments.
        if (a.size() < 2 || a[0] != '-' || a[1] == '-')
            return usageError(prog, a.size() > 1 && a[1] == '-' ? "unknown option '" + a + "'"
                                                                : "unexpected argument '" + a + "'");
        const char letter = a[1];
        // Every word after -e, plus any text attached to it ("-eupdater.lua"), goes to the updater
        // unparsed. In "-e updater.lua php -h", the -h belongs to the updater.
        if (letter == 'e') {
            if (a.size() > 2)
                updaterArgs.push_back(a.substr(2));
            updaterArgs.insert(updaterArgs.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            action = Action::Updater;
            break;
        }
        std::string value;
        if (takesValue(letter)) {
            if (a.size() > 2) {
                value = a.substr(2);
            } else if (i + 1 < args.size()) {
                // Takes the next word even when it looks like an option. In "-p -v", the port is
                // "-v", and that fails later as an invalid port.
                value = args[++i];
            } else {
                return usageError(prog, std::string("option '-") + letter + "' needs a value");
            }
        } else if (a.size() > 2) {
            // Letters cannot be combined, so "-vw" is an unknown option.
            return usageError(prog, "unknown option '" + a + "'");
        }
        switch (letter) {
        case 'h': action = Action::Help; break;
        case 'V': action = Action::Version; break;
        case 'x':
            action = Action::Details;
            detailsFile = value;
            break;
        case 'b':
        case 'p':
        case 't':
        case 'u':
        case 'P':
        case 'A':
            // Values are not checked here, so "-p abc -V" still prints the version.
            gateway[letter] = value; // checked below, only when running as the gateway
            break;
        // When both -v and -w are given, the last one wins.
        case 'v': opt.logFormat = DaemonOptions::LogFormat::Standard; break;
        case 'w': opt.logFormat = DaemonOptions::LogFormat::Detailed; break;
        default: return usageError(prog, "unknown option '" + a + "'");
        }
    }

    switch (action) {
    case Action::Help: printUsage(prog, cfg); return 0;
    case Action::Version:
        // The version-only delay from the config runs before the version line is printed.
        sleepMs(cfg.versionDelayMs);
        std::cout << "korveld " << cfg.version << "\n";
        return 0;
    case Action::Details: return runPluginDetails(prog, detailsFile, exeFolder);
    case Action::Updater: return runUpdater(prog, cfg, updaterArgs);
    case Action::Daemon: break;
    }

    // Reached only when running as the gateway. The first invalid value ends the program with
    // status 1.
    for (const auto& [letter, value] : gateway) {
        switch (letter) {
        case 'b':
            if (value.empty())
                return usageError(prog, "empty bind address");
            opt.bindAddress = value;
            break;
        case 'p': {
            const auto port = toInt(value);
            // Port 0 passes the range check. The number is stored as it was parsed, so "08080"
            // becomes "8080".
            if (!port || *port < 0 || *port > 65535)
                return usageError(prog, "invalid port '" + value + "'");
            opt.port = std::to_string(*port);
            break;
        }
        case 't': {
            const auto n = toInt(value);
            if (!n || *n < 1 || *n > 1000)
                return usageError(prog, "invalid number of connections '" + value + "' (1 to 1000)");
            opt.maxConnections = *n;
            break;
        }
        case 'u': opt.userAgent = value; break;
        case 'P': {
            // Splits at the last colon, so the host may itself contain colons. "proxy:3128" gives
            // port 3128; "proxy" and ":3128" are rejected.
            const auto colon = value.rfind(':');
            const auto port = colon == std::string::npos ? std::nullopt : toInt(value.substr(colon + 1));
            if (colon == 0 || !port || *port < 1 || *port > 65535)
                return usageError(prog, "invalid proxy '" + value + "' (expected host:port)");
            opt.proxy = value;
            break;
        }
        case 'A': {
            // Splits at the first colon, so the password may contain colons, and an empty user
            // ("":pw) is accepted.
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                return usageError(prog, "invalid proxy credentials (expected user:password)");
            opt.proxyUser = value.substr(0, colon); // the password is not kept
            opt.proxyAuth = true;
            break;
        }
        default: break;
        }
    }
    return runDaemon(prog, cfg, opt);
}

// korveld's daemon mode: a small POP3 gateway listening on TCP.
#pragma once

#include <string>

namespace korveld {

struct Config;

struct DaemonOptions {
    enum class LogFormat { Terse, Standard, Detailed };

    std::string bindAddress = "0.0.0.0";
    std::string port = "2000";
    int maxConnections = 5;
    std::string userAgent; // empty: a random browser identity
    LogFormat logFormat = LogFormat::Terse;
    std::string proxy;     // host:port, empty for a direct connection
    std::string proxyUser; // only the user name is kept
    bool proxyAuth = false;
};

// Runs until SIGTERM or SIGINT (0), a bind failure (1) or the configured crash.
int runDaemon(const std::string& prog, const Config& cfg, const DaemonOptions& options);

} // namespace korveld

#pragma once
// What the update engine's checks and downloads end with, as values: the
// engine's signals carry them and the update run's rules read them.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orv {

// What a version check (the application's or the engine's) found.
struct VersionCheckResult {
    enum class Outcome {
        NothingNewer, // the installed version is the latest
        ServiceOff,   // the update service is switched off
        CheckFailed,  // the check could not be made
        Newer,        // a newer version exists
    };
    Outcome outcome = Outcome::NothingNewer;
    // Newer: the version as the window shows it (the application's as the
    // version file writes it before its "->", the engine's without its line end).
    QString version;
    // Newer, the application only: the download page, empty when its address
    // is not an http or https address with a host; and the address as the
    // version file gives it, shown when the page is refused.
    QUrl downloadPage;
    QString pageAddress;

    bool isNewer() const { return outcome == Outcome::Newer; }

    static VersionCheckResult nothingNewer() { return VersionCheckResult(); }
    static VersionCheckResult serviceOff() { return {Outcome::ServiceOff, {}, {}, {}}; }
    static VersionCheckResult checkFailed() { return {Outcome::CheckFailed, {}, {}, {}}; }
    // A newer application, from its version file's text ("2.6->http://...").
    static VersionCheckResult newerApplication(const QString& versionFileText);
    // A newer engine, from its version file's text ("0.3.0\n").
    static VersionCheckResult newerEngine(const QString& versionFileText);
};

// The download page an address names, trimmed; an empty URL unless it is an
// http or https address with a host.
QUrl applicationDownloadPage(const QString& address);

// What the module check found: the modules whose metadata says they should be
// updated, in the order of the check.
struct ModuleCheckResult {
    QStringList modulesToUpdate;
    bool foundUpdates() const { return !modulesToUpdate.isEmpty(); }
};

// What a module download did: the modules fetched and installed, and those
// whose fetch or installation failed, in the order of the download.
struct ModuleDownloadResult {
    QStringList installed;
    QStringList failed;
};

} // namespace orv

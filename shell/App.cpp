/*
 * Holds the single application object and its start-up. The constructor registers the object for
 * App() and builds the menu bar. Event_Open then probes the system, fills the configuration,
 * prepares the support folder and installs the dock listener and tray item, and Event_Close takes
 * the tray item away. The daemon's version answer is cached against the daemon file's size, time
 * and inode.
 */
#include "shell/App.h"

#include "BuildConfig.h"
#include "control/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Tray.h"
#include "shell/DockMenu.h"
#include "shell/Pictures.h"
#include "shell/SupportFolder.h"
#include "updater/KR_Updater.h"

#include <QDir>
#include <QFile>
#include <QMenu>

#include <sys/stat.h>

namespace orv {

namespace {
OrvantaApp* g_app = nullptr;

// Percent-encodes the UTF-8 bytes of text, keeping only letters, digits and - . _ ~; any other
// byte becomes % and two lowercase hex digits, so "a b@c" gives "a%20b%40c" and é gives "%c3%a9".
QString percentEncodeLower(const QString& text)
{
    QString out;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~') {
            out += QLatin1Char(c);
        } else {
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}
} // namespace

OrvantaApp::OrvantaApp()
{
    // Only one application object may exist at a time; App() and AppExists() read this pointer.
    Q_ASSERT(!g_app);
    g_app = this;
    InstallMenuBar();
}

OrvantaApp::~OrvantaApp()
{
    // m_statusMenu is a QPointer, so a menu already deleted elsewhere reads as null here and is
    // not deleted twice.
    delete m_statusMenu;
    if (g_app == this)
        g_app = nullptr;
}

OrvantaApp& App()
{
    Q_ASSERT(g_app);
    return *g_app;
}

bool AppExists()
{
    return g_app != nullptr;
}

QString buildDonationURL(const QString& host, const QString& recipient, bool italian)
{
    // The recipient is the only value encoded here; the other values are written already encoded.
    const QStringList pairs{
        QStringLiteral("cmd=_xclick"),
        QStringLiteral("business=") + percentEncodeLower(recipient),
        QStringLiteral("item_name=Orvanta"),
        QStringLiteral("item_number=1"),
        QStringLiteral("page_style=Orvanta"),
        QStringLiteral("no_shipping=1"),
        QStringLiteral("cn=Commento%20su%20Orvanta"),
        QStringLiteral("tax=0"),
        QStringLiteral("currency_code=EUR"),
        QStringLiteral("lc=") + (italian ? QStringLiteral("IT") : QStringLiteral("EN")),
        QStringLiteral("bn=PP%2dDonationsBF"),
        QStringLiteral("charset=UTF%2d8"),
    };
    return QStringLiteral("https://") + host + QStringLiteral("/cgi-bin/webscr?") + pairs.join(QLatin1Char('&'));
}

QString OrvantaApp::supportPath(const QString& relative) const
{
    // Without a support folder the result is empty rather than a path under the root, such as
    // "/relative".
    if (WorkingMacDir.isEmpty())
        return QString();
    return WorkingMacDir + QLatin1Char('/') + relative;
}

std::optional<OrvantaApp::DaemonVersion> OrvantaApp::daemonFileNow() const
{
    if (WorkingMacDir.isEmpty())
        return std::nullopt;
    DaemonVersion now;
    // WorkingUNIXDir already ends with "/", so the name is appended directly.
    now.file = WorkingUNIXDir + DaemonBinaryName;
    struct stat st {};
    if (::stat(QFile::encodeName(now.file).constData(), &st) != 0)
        return std::nullopt;
    now.size = st.st_size;
#if defined(Q_OS_MACOS)
    // Kept in nanoseconds: 2 s and 5 ns give 2000000005, so two writes within the same second
    // still differ.
    now.modified = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    now.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    now.inode = quint64(st.st_ino);
    return now;
}

QString OrvantaApp::daemonVersionOutput(Shell& shell)
{
    if (WorkingMacDir.isEmpty())
        return QString();
    std::optional<DaemonVersion> now = daemonFileNow();
    // The cached answer is reused only when the file can be read now and its path, size, time and
    // inode all match the cached ones.
    if (now && m_daemonVersion && m_daemonVersion->sameFile(*now))
        return m_daemonVersion->output;
    const QString output = askDaemonVersion(shell, WorkingUNIXDir + DaemonBinaryName, WorkingMacDir);
    // When the file cannot be read, the answer is still returned but the cache is dropped, so the
    // next call runs the daemon again.
    if (now) {
        now->output = output;
        m_daemonVersion = now;
    } else {
        m_daemonVersion.reset();
    }
    return output;
}

void OrvantaApp::rememberDaemonVersion(const QString& output)
{
    // If the daemon file cannot be read, m_daemonVersion becomes empty and output is not kept.
    m_daemonVersion = daemonFileNow();
    if (m_daemonVersion)
        m_daemonVersion->output = output;
}

void OrvantaApp::ProbeSystemVersion()
{
    KR_Updater reader; // used only for its key-and-value reader
    // The default name is set first, so a failed probe or any other version keeps it.
    DaemonBinaryName = QStringLiteral("korveld");
    const ShellResult r = Platform::shell().run(QStringLiteral("sw_vers"), {});
    if (r.exitCode != 0)
        return;
    QString output = r.output;
    output.remove(QChar(9));
    const QString version = reader.GetModuleMetaDataValue(output, QStringLiteral("ProductVersion"));
    // A substring test: 10.2.8 matches, 10.12.1 does not.
    if (version.contains(QLatin1String("10.2.")))
        DaemonBinaryName = QStringLiteral("korveld-osx10.2");
}

void OrvantaApp::Configure()
{
    AppVersion = QStringLiteral("2.5");
    AppName = QStringLiteral("Orvanta");
    AppPreferencesFileName = QStringLiteral("Preferenze Orvanta 2");
    BinaryDistributionArchiveName = QStringLiteral("korvel_engine_osx.tar.gz");
    DisableDonationWindow = false;
    DonationURL = buildDonationURL(QStringLiteral(ORVANTA_DONATION_HOST), QStringLiteral(ORVANTA_DONATION_RECIPIENT),
                                   kItalianEdition);
    QString base = QStringLiteral(ORVANTA_UPDATE_BASE_URL);
    // Trailing slashes are stripped so that the folder has one separator: a base ending in "/" or
    // "//" gives the same folder.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString folder = base + QStringLiteral("/orvanta/online_update/version_2.1/");
    AppVersionCheckURL = folder + QStringLiteral("Orvanta_version.txt");
    EngineVersionCheckURL = folder;
    EngineVersionCheckFileName = QStringLiteral("korvel_engine_osx_version.txt");
    EngineVersionDownloadURL = folder;
    EngineVersionDownloadFileName = QStringLiteral("korvel_engine_osx.tar.gz");
    ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
    ModulesFetchDataCommand = QStringLiteral("fetch_modules_metadata");
    ModulesFetchCommand = QStringLiteral("fetch_module");
}

void OrvantaApp::Event_Open()
{
    // 1. Which daemon build this system wants.
    ProbeSystemVersion();
    // 2. Configuration.
    Configure();
    // 3. The shell of the start-up commands.
    MyShell = &Platform::shell();
    // 4. Support folder, first-run wipe, engine installation or upgrade.
    const SupportFolderReport report = PrepareSupportFolder(*this, *MyShell);
    // A missing folder has its own message; a report message is shown only when the folder was
    // found.
    if (!report.folderFound) {
        Platform::dialogs().message(Bi("Orvanta cannot find the folder where it keeps its data, so the korveld engine "
                                       "could not be installed.",
                                       "Orvanta non trova la cartella dei propri dati: impossibile installare il "
                                       "motore korveld."));
    } else if (!report.message.isEmpty()) {
        Platform::dialogs().message(report.message);
    }
    // 5. The dock-menu listener.
    m_dockMenu = std::make_unique<DockMenu>();
    // The listener is owned by m_dockMenu, and aevents borrows it.
    aevents = m_dockMenu.get();
    aevents->Listen();
    // 6. The status-bar item.
    m_statusItem = Platform::newTrayItem();
    StatusItem = m_statusItem.get();
    if (!StatusItem->isAvailable())
        Platform::dialogs().message(QStringLiteral("Impossibile utilizzare il menu di stato."));
}

void OrvantaApp::Event_Close()
{
    // Only an item still in the tray (non-zero handle) is closed; an item that was never shown is
    // left alone.
    if (StatusItem && StatusItem->handle() != 0)
        StatusItem->close();
}

} // namespace orv

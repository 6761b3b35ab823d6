// The program as the install rules lay it out. It is installed once into a temporary DESTDIR
// (prefix /usr, as the package has it) and checked there: the desktop entry and the AppStream
// metainfo pass their validators, no installed binary looks for libraries in a folder of the
// build machine, no installed file names the build or source folder, --help and --version answer
// without a display. Then the installed quor runs under Xvfb in a mount namespace of its own in
// which empty file systems cover the build and source folders, so that whatever it finds (its
// library, modules, panes, plug-ins, resources, the ident daemon and the crash reporter) can only
// be the installed files: it connects to ngircd and joins, its start-up script, a plug-in, the
// help page and the Ident pane are there, the ident daemon it starts answers the server, and a
// crash starts the installed reporter.
#include "DesktopOpenerStandIn.h"
#include "PrivateNetwork.h"
#include "QuorPeersFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

const QString InstallBuildDir = QStringLiteral(QUOR_BUILD_DIR);
const QString InstallSourceDir = QStringLiteral(QUOR_SOURCE_DIR);
const QString InstallPrefix = QStringLiteral("/usr");

// The install made once for the suite's process: its DESTDIR, or empty with why it failed.
struct InstalledTree {
    std::unique_ptr<QTemporaryDir> root;
    QString error;
    QString path(const QString& underPrefix) const { return root->path() + InstallPrefix + QLatin1Char('/') + underPrefix; }
    QString program() const { return path(QStringLiteral("bin/quor")); }
};

const InstalledTree& installedTree()
{
    static const InstalledTree done = [] {
        InstalledTree made;
        made.root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quor-install-XXXXXX"));
        if (!made.root->isValid()) {
            made.error = QStringLiteral("no temporary folder");
            return made;
        }
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), made.root->path());
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(QUOR_CMAKE_COMMAND), {QStringLiteral("--install"), InstallBuildDir, QStringLiteral("--prefix"), InstallPrefix});
        if (!install.waitForFinished(300000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
            made.error = QStringLiteral("cmake --install failed:\n") + QString::fromLocal8Bit(install.readAll());
        return made;
    }();
    return done;
}

struct ToolRun {
    int status = -1;
    QString output;
};

ToolRun runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(3000);
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool isElfFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF", 4);
}

// The processes running the program at path (as /proc/<pid>/exe names it).
QList<qint64> processesRunning(const QString& path)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == path)
            found.append(pid);
    }
    return found;
}

class InstalledQuorTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(installedTree().error.isEmpty()) << installedTree().error.toStdString();
    }
};

class InstalledQuorPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(installedTree().error.isEmpty()) << installedTree().error.toStdString();
        if (::geteuid() != 0)
            GTEST_SKIP() << "covering the build folder in a mount namespace needs root";
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            GTEST_SKIP() << "no unshare";
        // The ident daemon takes port 113: in a network of the test's own, with everything the
        // test starts from here on.
        REQUIRE_PRIVATE_NETWORK();
        Peers::NgircdConfig config;
        config.ident = true;
        startPeers(config);
    }

    // Runs the installed quor in a mount namespace of its own whose build and source folders are
    // empty (the build folder first: it may lie inside the source folder).
    void runInstalledWithTheTreesCovered()
    {
        QString script;
        for (const QString& dir : {InstallBuildDir, InstallSourceDir}) {
            ASSERT_FALSE(dir.contains(QLatin1Char('\''))) << dir.toStdString();
            script += QStringLiteral("mount -t tmpfs -o size=1m,mode=0755 quor-covered '%1' || exit 97; ").arg(dir);
        }
        script += QStringLiteral("exec \"$0\" \"$@\"");
        quor.setCommand({QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                         QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                         installedTree().program()});
    }
};

} // namespace

TEST_F(InstalledQuorTest, TheLayoutIsDebiansAndTheDesktopFilesValidate)
{
    const InstalledTree& root = installedTree();
    for (const QString& file : {QStringLiteral("bin/quor"), QStringLiteral(QUOR_INSTALL_LIBDIR "/libquor.so"),
                                QStringLiteral(QUOR_INSTALL_LIBDIR "/libquor-sound.so"),
                                QStringLiteral(QUOR_INSTALL_LIBDIR "/PlugIns/Server.plugin/Info.plist"),
                                QStringLiteral(QUOR_INSTALL_LIBDIR "/PreferencePanes/Ident.prefPane/Ident.so"),
                                QStringLiteral(QUOR_INSTALL_LIBEXECDIR "/quor-identd"),
                                QStringLiteral(QUOR_INSTALL_LIBEXECDIR "/quor-crash-reporter"),
                                QStringLiteral("share/quor/initscript.qrs"), QStringLiteral("share/quor/Help/script.htm"),
                                QStringLiteral("share/applications/quor.desktop"),
                                QStringLiteral("share/icons/hicolor/16x16/apps/quor.png"),
                                QStringLiteral("share/icons/hicolor/48x48/apps/quor.png"),
                                QStringLiteral("share/icons/hicolor/128x128/apps/quor.png"),
                                QStringLiteral("share/metainfo/com.korvane.Quor.metainfo.xml"),
                                QStringLiteral("share/man/man1/quor.1.gz"),
                                QStringLiteral("share/polkit-1/actions/com.Korvane.Quor.identd.policy")})
        EXPECT_TRUE(QFileInfo::exists(root.path(file))) << file.toStdString();
    // The build tree's own folder names stay in the build tree.
    EXPECT_FALSE(QFileInfo::exists(root.path(QStringLiteral("Resources"))));
    EXPECT_FALSE(QFileInfo::exists(root.path(QStringLiteral("share/quor/quor.desktop"))));

    // The polkit action names the daemon where it is installed.
    QFile policy(root.path(QStringLiteral("share/polkit-1/actions/com.Korvane.Quor.identd.policy")));
    ASSERT_TRUE(policy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(policy.readAll().contains(">" + QFile::encodeName(InstallPrefix) + "/" QUOR_INSTALL_LIBEXECDIR "/quor-identd<"));

    // Each binary finds the others relative to its own place; no installed file names the build
    // or source folder (the binaries' debug information aside: the package strips it).
    int binaries = 0;
    QDirIterator files(root.root->path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (isElfFile(file)) {
            ++binaries;
            const ToolRun dynamic = runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
            ASSERT_EQ(dynamic.status, 0) << dynamic.output.toStdString();
            for (const QString& line : dynamic.output.split(QLatin1Char('\n'))) {
                if (!line.contains(QStringLiteral("(RUNPATH)")) && !line.contains(QStringLiteral("(RPATH)")))
                    continue;
                const QString paths = line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
                for (const QString& path : paths.split(QLatin1Char(':')))
                    EXPECT_TRUE(path.startsWith(QStringLiteral("$ORIGIN"))) << file.toStdString() << ": " << line.toStdString();
            }
            continue;
        }
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray bytes = text.readAll();
        EXPECT_FALSE(bytes.contains(QFile::encodeName(InstallBuildDir))) << file.toStdString();
        EXPECT_FALSE(bytes.contains(QFile::encodeName(InstallSourceDir))) << file.toStdString();
    }
    // The program, the library, four modules, three plug-ins, four panes and two helpers.
    EXPECT_EQ(binaries, 15);

    const QString entry = root.path(QStringLiteral("share/applications/quor.desktop"));
    const QString metainfo = root.path(QStringLiteral("share/metainfo/com.korvane.Quor.metainfo.xml"));
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is not installed";
    const ToolRun desktop = runTool(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.status, 0) << desktop.output.toStdString();
    const ToolRun appstream = runTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(appstream.status, 0) << appstream.output.toStdString();
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entryFile.readAll().contains("MimeType=x-scheme-handler/irc;x-scheme-handler/ircs;"));
}

TEST_F(InstalledQuorTest, HelpAndVersionAnswerWithoutADisplay)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("conf")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    const ToolRun help = runTool(installedTree().program(), {QStringLiteral("--help")}, env);
    EXPECT_EQ(help.status, 0) << help.output.toStdString();
    EXPECT_TRUE(help.output.startsWith(QStringLiteral("Usage: quor "))) << help.output.toStdString();
    for (const QString& part : {QStringLiteral("irc://[nick[:password]@]host[:port][/target[,kind]][?key=channel-key]"),
                                QStringLiteral("ircs://"), QStringLiteral("FILE.qrs"),
                                home.filePath(QStringLiteral("conf/Quor/Preferences.plist")),
                                home.filePath(QStringLiteral("data/Quor"))})
        EXPECT_TRUE(help.output.contains(part)) << part.toStdString() << "\n" << help.output.toStdString();

    const ToolRun version = runTool(installedTree().program(), {QStringLiteral("--version")}, env);
    EXPECT_EQ(version.status, 0) << version.output.toStdString();
    EXPECT_EQ(version.output, QStringLiteral("quor " QUOR_VERSION "\n"));
    // Nothing of a session was made: no settings, no data folder, no instance socket.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(InstalledQuorPeersTest, WithTheBuildTreeOutOfReachItRunsOnWhatWasInstalled)
{
    DesktopOpenerStandIn opener;
    ASSERT_TRUE(opener.isValid());
    runInstalledWithTheTreesCovered();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("DefaultUsername"), QStringLiteral("login")},
                                       {QStringLiteral("EnableIdent"), true},
                                       {QStringLiteral("IdentUser"), QStringLiteral("installed")},
                                       {QStringLiteral("ShowFavorites"), false}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString() << quor.output().toStdString();
    EXPECT_FALSE(quor.output().contains(QStringLiteral("is missing"))) << quor.output().toStdString();

    // The ident daemon it started is the installed one, and it answered the server.
    const QString daemon = installedTree().path(QStringLiteral(QUOR_INSTALL_LIBEXECDIR "/quor-identd"));
    EXPECT_TRUE(waitUntil([&] { return !processesRunning(daemon).isEmpty(); })) << quor.output().toStdString();
    const QString reply = QStringLiteral("-!- quor [installed@");
    EXPECT_TRUE(waitUntil([&] {
        irssi->type(QStringLiteral("/whois quor"));
        return waitUntil([&] { return irssi->logs().contains(reply); }, 3000);
    })) << irssi->logs().toStdString();

    // A plug-in's function, in a line typed to the channel.
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    ASSERT_TRUE(quor.type(QStringLiteral("/msg #quor nick by the plug-in: $server.nick()")));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("nick by the plug-in: quor"));
    })) << irssi->logs().toStdString() << quor.output().toStdString();

    // A popup menu the start-up script defines.
    ASSERT_TRUE(quor.type(QStringLiteral("/popup Nicks irssi")));
    EXPECT_TRUE(waitUntil([&] { return quor.shownMenuItem(QStringLiteral("Whois")).has_value(); }))
        << quor.describe().toStdString() << quor.output().toStdString();
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Escape")));

    // The help page.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("F1"), QuorWindow::main()));
    ASSERT_TRUE(waitUntil([&] { return opener.opened().size() == 1; })) << quor.output().toStdString();
    EXPECT_EQ(QUrl(opener.opened().constFirst()).toLocalFile(),
              installedTree().path(QStringLiteral("share/quor/Help/script.htm")));

    // A preference pane: the Ident page, whose box shows the daemon running.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("ctrl+comma"), [&] {
        return quor.shownWindow(QuorWindow::titled(QStringLiteral("Show All"))).has_value();
    }, QuorWindow::main(), 90000));
    std::optional<ShownWidget> button;
    ASSERT_TRUE(waitUntil([&] { return (button = quor.widget(QStringLiteral("QRDraggableButton"), QStringLiteral("Ident"))).has_value(); }))
        << quor.describe().toStdString();
    ASSERT_TRUE(quor.clickOnce(button->rect.center()));
    std::optional<ShownWidget> box;
    EXPECT_TRUE(waitUntil([&] {
        return (box = quor.widget(QStringLiteral("QCheckBox"), QStringLiteral("Answer ident queries (port 113)"))).has_value();
    })) << quor.describe().toStdString() << quor.output().toStdString();
    EXPECT_TRUE(box && box->checked);

    // A crash starts the installed reporter (a signal the program handles as a crash, also in a
    // sanitizer build, whose sanitizer reports SIGSEGV itself).
    quor.sendSignal(QuorRun::handledCrashSignal());
    EXPECT_EQ(quor.waitForExit(30000), 255);
    const QString reporter = installedTree().path(QStringLiteral(QUOR_INSTALL_LIBEXECDIR "/quor-crash-reporter"));
    QList<qint64> reporters;
    EXPECT_TRUE(waitUntil([&] { return !(reporters = processesRunning(reporter)).isEmpty(); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return !quor.reporterWidgets().isEmpty(); }, 60000)) << "the reporter's window did not come up";
    for (const qint64 pid : reporters)
        ::kill(pid_t(pid), SIGTERM);
}

// The audio output probe answers "no output" only where no PulseAudio client could find a server:
// each way a client finds one (the variable, the user's or the system's socket, a server it would
// start, client.conf, the X display) is enough alone, and a commented or refused setting is not.
#include "QRAudioOutputProbe.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProbeCase {
    const char* name;
    QHash<QString, QString> variables;
    QSet<QString> paths;
    QList<QByteArray> configs;
    bool display = false;
    bool root = true;
    bool expected = false;
};

QRAudioOutputProbe::Environment environmentOf(const ProbeCase& c)
{
    QRAudioOutputProbe::Environment environment;
    environment.variable = [&c](const char* name) { return c.variables.value(QString::fromLatin1(name)); };
    environment.exists = [&c](const QString& path) { return c.paths.contains(path); };
    environment.clientConfigs = [&c] { return c.configs; };
    environment.displayAnnouncesServer = [&c] { return c.display; };
    environment.root = c.root;
    return environment;
}

const QHash<QString, QString> Runtime{{QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000")}};

TEST(QRAudioOutputProbeTest, NoOutputOnlyWhereNoClientCouldFindAServer)
{
    const QString userSocket = QStringLiteral("/run/user/1000/pulse/native");
    const ProbeCase cases[] = {
        {"nothing at all", Runtime, {}, {}, false, true, false},
        {"PULSE_SERVER", {{QStringLiteral("PULSE_SERVER"), QStringLiteral("tcp:sound.lan")}, {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/x")}}, {}, {}, false, true, true},
        {"the user's socket", Runtime, {userSocket}, {}, false, true, true},
        {"PULSE_RUNTIME_PATH's socket", {{QStringLiteral("PULSE_RUNTIME_PATH"), QStringLiteral("/srv/pa")}}, {QStringLiteral("/srv/pa/native")}, {}, false, true, true},
        {"PULSE_RUNTIME_PATH takes the place of XDG_RUNTIME_DIR",
         {{QStringLiteral("PULSE_RUNTIME_PATH"), QStringLiteral("/srv/pa")}, {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000")}},
         {userSocket}, {}, false, true, false},
        {"no runtime folder: the client looks in places of its own", {}, {}, {}, false, true, true},
        {"the system-wide socket", Runtime, {QStringLiteral("/run/pulse/native")}, {}, false, true, true},
        {"the system-wide socket's old place", Runtime, {QStringLiteral("/var/run/pulse/native")}, {}, false, true, true},
        {"a user who may start a server", Runtime, {QStringLiteral("/usr/bin/pulseaudio")}, {}, false, false, true},
        {"root starts none", Runtime, {QStringLiteral("/usr/bin/pulseaudio")}, {}, false, true, false},
        {"a user without the server program", Runtime, {}, {}, false, false, false},
        {"default-server", Runtime, {}, {"; comment\ndefault-server = unix:/tmp/pa\n"}, false, true, true},
        {"default-server commented out", Runtime, {}, {"; default-server = unix:/tmp/pa\n# default-server = x\n"}, false, true, false},
        {"default-server empty", Runtime, {}, {"default-server =\n"}, false, true, false},
        {"auto-connect-localhost", Runtime, {}, {"", "auto-connect-localhost=yes\n"}, false, true, true},
        {"auto-connect-localhost refused", Runtime, {}, {"auto-connect-localhost = no\nautospawn = yes\n"}, false, true, false},
        {"auto-connect-display", Runtime, {}, {"auto-connect-display = true\n"}, false, true, true},
        {"an included file", Runtime, {}, {".include /etc/pulse/other.conf\n"}, false, true, true},
        {"the X display names a server", Runtime, {}, {}, true, true, true},
    };
    for (const ProbeCase& c : cases)
        EXPECT_EQ(QRAudioOutputProbe::mayHaveOutput(environmentOf(c)), c.expected) << c.name;
}

// The process's own client.conf files (and the ".conf" files of their ".d" folders) are read whole,
// and each text keeps no more room than its file's bytes: the probe runs again at each sound that
// would load the module.
TEST(QRAudioOutputProbeTest, ProcessReadsEachClientConfigIntoATextOfItsSize)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath(QStringLiteral("client.conf"));
    const QByteArray named = "; a comment\nautospawn = no\n";
    const QByteArray included = "default-server = unix:/tmp/pa\n";
    const auto write = [](const QString& file, const QByteArray& text) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    ASSERT_TRUE(write(path, named));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("client.conf.d")));
    ASSERT_TRUE(write(home.filePath(QStringLiteral("client.conf.d/50-server.conf")), included));
    // Only the folder's ".conf" files, whatever the case of the suffix, in the order of their names.
    const QByteArray more = "autospawn = yes\n";
    ASSERT_TRUE(write(home.filePath(QStringLiteral("client.conf.d/10-notes.txt")), "default-server = unix:/x\n"));
    ASSERT_TRUE(write(home.filePath(QStringLiteral("client.conf.d/60-more.CONF")), more));
    const QByteArray kept = qgetenv("PULSE_CLIENTCONFIG");
    const bool wasSet = qEnvironmentVariableIsSet("PULSE_CLIENTCONFIG");
    qputenv("PULSE_CLIENTCONFIG", path.toLocal8Bit());
    const QList<QByteArray> texts = QRAudioOutputProbe::processEnvironment().clientConfigs();
    if (wasSet)
        qputenv("PULSE_CLIENTCONFIG", kept);
    else
        qunsetenv("PULSE_CLIENTCONFIG");
    ASSERT_EQ(texts, (QList<QByteArray>{named, included, more}));
    for (const QByteArray& text : texts)
        EXPECT_LT(text.capacity(), 4096) << text.constData();
}

} // namespace

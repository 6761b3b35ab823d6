// Where files live, and the name and folder checks for names that come from outside.
#include "Paths.h"
#include "RuntimeDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps HOME, the XDG variables and QUOR_TREE_DIR as they were before each test.
class PathsTest : public ::testing::Test {
protected:
    // A name that was unset gets no entry in m_saved, which is how TearDown tells "unset" from
    // "set but empty". XDG_RUNTIME_DIR and TMPDIR are saved but not cleared here, so a test that
    // depends on them has to set them itself.
    void SetUp() override
    {
        for (const char* name : kNames) {
            if (qEnvironmentVariableIsSet(name))
                m_saved[name] = qgetenv(name);
        }
        // Comes after the saving loop on purpose: TearDown runs even when a fatal check in SetUp
        // fails, and with m_saved still empty it would unset HOME for the rest of the process.
        ASSERT_TRUE(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("QUOR_TREE_DIR");
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    void TearDown() override
    {
        for (const char* name : kNames) {
            auto it = m_saved.find(name);
            // A variable without a saved value is unset rather than set to an empty string, so
            // later tests find the environment exactly as it was.
            it == m_saved.end() ? qunsetenv(name) : qputenv(name, it->second);
        }
    }

    QString home() const { return m_home.path(); }
    // Writes user-dirs.dirs, as xdg-user-dirs-update does, in the configuration folder.
    void writeUserDirs(const QByteArray& text, const QString& configDir = {}) const
    {
        // Without a configDir the file goes where the lookup ends up when XDG_CONFIG_HOME is
        // unset. A test that sets that variable must pass the same folder here, or the file will
        // not be found.
        const QString dir = configDir.isEmpty() ? home() + "/.config" : configDir;
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile file(dir + "/user-dirs.dirs");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text reaches the disk when the local QFile is destroyed on return, so a caller may
        // ask for the folder straight afterwards.
        file.write(text);
    }

private:
    // Any variable a test in this fixture changes must be listed here, or its value leaks into the
    // tests that run later in the same process.
    static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                              "QUOR_TREE_DIR", "XDG_RUNTIME_DIR", "TMPDIR", "XDG_DOCUMENTS_DIR"};
    std::map<std::string, QByteArray> m_saved;
    // Serves as the home folder and is deleted with its contents when the fixture is destroyed, so
    // tests need not remove what they create below it.
    QTemporaryDir m_home;
};

} // namespace

TEST_F(PathsTest, XdgFoldersFollowTheEnvironmentAndIgnoreRelativeValues)
{
    EXPECT_EQ(Paths::appSupportDir(), home() + "/.local/share/Quor");
    EXPECT_EQ(Paths::configDir(), home() + "/.config/Quor");
    EXPECT_EQ(Paths::preferencesFile(), home() + "/.config/Quor/Preferences.plist");
    EXPECT_EQ(Paths::documentsDir(), home() + "/Documents");

    // The trailing slash must not survive into the result: "/srv/data/" plus "Quor" gives
    // "/srv/data/Quor", without a doubled slash.
    qputenv("XDG_DATA_HOME", "/srv/data/");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(Paths::appSupportDir(), "/srv/data/Quor");
    EXPECT_EQ(Paths::crashReportsDir(), "/srv/data/Quor/CrashReports");
    EXPECT_EQ(Paths::preferencesFile(), "/srv/conf/Quor/Preferences.plist");

    // A relative value and an empty one both count as unset, so the answers return to the defaults
    // below HOME instead of depending on the working directory.
    qputenv("XDG_DATA_HOME", "relative/data");
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(Paths::appSupportDir(), home() + "/.local/share/Quor");
    EXPECT_EQ(Paths::configDir(), home() + "/.config/Quor");
}

TEST_F(PathsTest, TreeIsTheParentOfTheExecutablesFolder)
{
    // cleanPath folds the ".." textually, so a program in /x/bin gives /x; treeDir has to return
    // this short form, not one that still ends in "/..".
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..");
    EXPECT_EQ(Paths::treeDir(), expected);
    EXPECT_EQ(Paths::resourcesDir(), expected + "/Resources");
    EXPECT_EQ(Paths::libexecDir(), expected + "/libexec");

    qputenv("QUOR_TREE_DIR", "/opt/quor-tree");
    EXPECT_EQ(Paths::plugInsDir(), "/opt/quor-tree/PlugIns");
    // An override that is not absolute is passed over, and the tree is again taken from the
    // executable's place.
    qputenv("QUOR_TREE_DIR", "not/absolute");
    EXPECT_EQ(Paths::treeDir(), expected);
}

TEST_F(PathsTest, DocumentsAreTheFolderTheDesktopNames)
{
    // What the file says (nothing: no file) and the folder it names.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {{}, home() + "/Documents"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home() + "/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/commented\"\n  XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"  \n", home() + "/Docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n", home() + "/second"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\\\ more\"\n", home() + "/My \"Docs\" \\ more"},
        // The home folder itself means "none"; forms xdg-user-dirs never writes are passed over.
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", home() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative/x\"\n", home() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", home() + "/Documents"},
    };
    // The file is removed first so that no case reads its predecessor's text. Null text leaves it
    // missing. Among the cases, a repeated key takes its last value, and "$HOMEWORK/x" must not be
    // read as $HOME followed by "WORK/x".
    for (const auto& [text, folder] : cases) {
        QFile::remove(home() + "/.config/user-dirs.dirs");
        if (!text.isNull())
            writeUserDirs(text);
        EXPECT_EQ(Paths::documentsDir(), folder) << text.toStdString();
    }

    // The environment's variable where the file does not set one; the file read from
    // XDG_CONFIG_HOME.
    QFile::remove(home() + "/.config/user-dirs.dirs");
    qputenv("XDG_DOCUMENTS_DIR", "/from/env");
    EXPECT_EQ(Paths::documentsDir(), "/from/env");
    // XDG_DOCUMENTS_DIR is still "/from/env" at this point, so getting Belgeler shows both that
    // the file in the moved folder is read and that it wins over the environment.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + "/elsewhere"));
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n", home() + "/elsewhere");
    EXPECT_EQ(Paths::documentsDir(), home() + "/Belgeler");
}

TEST_F(PathsTest, ExpandFolderPutsTheDefaultsDocumentsInTheDesktopsFolder)
{
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // Only the user's own "~/Documents", as a whole path component, is redirected, with any
    // trailing slash or subfolder kept. "~/Documentsx" merely shares the prefix, and
    // "~root/Documents" belongs to another home, so both get plain tilde expansion.
    const std::vector<std::pair<QString, QString>> cases = {
        {"~/Documents/", home() + "/Dokumente/"},
        {"~/Documents", home() + "/Dokumente"},
        {"~/Documents/logs", home() + "/Dokumente/logs"},
        {"~/Documentsx", home() + "/Documentsx"},
        {"~/elsewhere/", home() + "/elsewhere/"},
        {"/abs/Documents", "/abs/Documents"},
        {"~root/Documents", "/root/Documents"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Paths::expandFolder(in), out) << in.toStdString();
}

TEST_F(PathsTest, ExpandTilde)
{
    // A tilde counts only at the start of the path. An unknown user leaves the text unchanged, and
    // the root case relies on the system giving /root as that user's home.
    const std::vector<std::pair<QString, QString>> cases = {
        {"~", home()},
        {"~/Documents/", home() + "/Documents/"},
        {"~root/x", "/root/x"},
        {"~no-such-user-quor/x", "~no-such-user-quor/x"},
        {"/abs/~/x", "/abs/~/x"},
        {"rel", "rel"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Paths::expandTilde(in), out) << in.toStdString();
}

TEST_F(PathsTest, EnsureDirCreatesParentsAndRefusesFiles)
{
    const QString nested = home() + "/a/b/c";
    EXPECT_TRUE(Paths::ensureDir(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(Paths::ensureDir(nested)); // already there

    // An existing plain file must give false, although something is already there under that name;
    // true means a usable folder.
    QFile file(home() + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(Paths::ensureDir(file.fileName()));
    EXPECT_FALSE(Paths::ensureDir(""));
}

// The folder for the single-instance socket: the session's runtime folder, else one of the
// user's own in the temporary folder; never a folder someone else made, may enter or swapped for
// a link.
TEST_F(PathsTest, PrivateRuntimeDirIsTheUsersOwnAndNobodyElses)
{
    // Supplies a second, real user id for the cases in which the folder belongs to someone else.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString tmp = home() + QStringLiteral("/tmp");
    const QString made = tmp + QStringLiteral("/quor-%1").arg(::getuid());
    const QString own = home() + QStringLiteral("/own");
    // mkdir's mode is reduced by the umask, so chmod sets it again exactly. With a umask of 022,
    // 0733 would otherwise become 0711 and the "others may write" case would test something else.
    const auto makeDir = [](const QString& path, mode_t mode) {
        return ::mkdir(QFile::encodeName(path).constData(), mode) == 0
            && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool()> prepare;   // sets the environment and the folders up
        QString expected;                // empty: refused
    };
    // Each refused case breaks one condition and keeps the others sound. The link, for instance,
    // points to a 0700 folder of the user's, so only looking at the link itself, not at its
    // target, can refuse it.
    const std::vector<Case> cases{
        {"unset, missing: made", [&] { return true; }, made},
        {"unset, made 0700 before", [&] { return makeDir(made, 0700); }, made},
        {"unset, made by another user",
         [&] { return makeDir(made, 0700) && ::chown(QFile::encodeName(made).constData(), nobody->pw_uid, nobody->pw_gid) == 0; },
         QString()},
        {"unset, others may enter", [&] { return makeDir(made, 0755); }, QString()},
        {"unset, others may write", [&] { return makeDir(made, 0733); }, QString()},
        {"unset, a link to a folder of the user's",
         [&] { return makeDir(own, 0700) && QFile::link(own, made); }, QString()},
        {"unset, a file", [&] { QFile f(made); return f.open(QIODevice::WriteOnly); }, QString()},
        {"set, the user's 0700 folder",
         [&] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own)); return makeDir(own, 0700); }, own},
        {"set, missing: made",
         [&] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own)); return true; }, own},
        {"set, open to all",
         [&] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own)); return makeDir(own, 0777); }, QString()},
        {"set, another user's",
         [&] {
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
             // The mode stays 0700, leaving the owner as the only ground for refusal. Giving a
             // folder to another user needs privileges, so without them prepare returns false and
             // the test stops there.
             return makeDir(own, 0700) && ::chown(QFile::encodeName(own).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset has to come before prepare: makeDir fails on a folder left by an earlier case,
        // and XDG_RUNTIME_DIR would still point to the previous one. mkpath also recreates the
        // home folder that was just deleted.
        QDir(home()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(tmp));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        ASSERT_TRUE(c.prepare());
        QString why;
        const QString answered = Paths::privateRuntimeDir(&why);
        EXPECT_EQ(answered.toStdString(), c.expected.toStdString()) << why.toStdString();
        // A refusal is an empty path together with a reason, so the caller has something to
        // report.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        struct stat info {};
        // lstat does not follow links, so a link in place of the folder would fail the S_ISDIR
        // check even if its target were a proper folder.
        ASSERT_EQ(::lstat(QFile::encodeName(c.expected).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
}

TEST(Paths, SafeFileName)
{
    // Built from a QChar because a NUL inside a string literal would end the text there.
    const QString nul(QChar(0));
    const std::vector<std::pair<QString, QString>> cases = {
        {"#../../x", "x"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"..", "_"},
        {".", "_"},
        {"...", "_"},
        {".hidden", "hidden"},
        {"..hidden", "hidden"},
        {"a/b", "b"},
        {"dir/", "dir"},
        {"a/..", "_"},
        {"", "_"},
        {"/", "_"},
        {"#chan", "#chan"},
        {"con:x", "con:x"}, // path safety only: the log code handles ':' itself
        {"a..b.txt", "a..b.txt"},
        {"ev" + nul + "il", "evil"},
        {"x/" + nul + ".y", "y"},
        {"file name.txt", "file name.txt"},
    };
    // The order of steps matters for "x/", NUL, ".y": the last component is NUL plus ".y", and the
    // dot leads only once the NUL is gone. Stripping dots first would leave ".y", a hidden name.
    for (const auto& [in, out] : cases) {
        const QString got = Paths::safeFileName(in);
        EXPECT_EQ(got, out) << in.toStdString();
        EXPECT_FALSE(got.contains('/') || got.contains(QChar(0)) || got.startsWith('.'));
    }

    // Cut to a name the file system takes (255 bytes, or less to leave room for a suffix),
    // never inside a character.
    const QString emoji = QStringLiteral("\U0001F600");   // 4 bytes, two UTF-16 units
    // The limit counts UTF-8 bytes, not QString units. At 255, 127 two-byte letters take 254 and
    // another would need 256. At 240, "#" plus 59 emoji takes 1 + 236 = 237 and a sixtieth would
    // make 241.
    const struct {
        QString name;
        qsizetype maxBytes;
        QString expected;
    } cuts[] = {
        {QString(300, QChar(0x00E9)), 255, QString(127, QChar(0x00E9))},   // 2 bytes each
        {QString(300, QChar(0x00E9)), 240, QString(120, QChar(0x00E9))},
        {QString(300, QChar(0x00E9)), 239, QString(119, QChar(0x00E9))},
        {"#" + emoji.repeated(75), 240, "#" + emoji.repeated(59)},
        {"#" + emoji.repeated(75), 251, "#" + emoji.repeated(62)},
        {QString(300, 'x'), 0, "x"},                                          // at least one byte
    };
    for (const auto& c : cuts) {
        const QString cut = Paths::safeFileName(c.name, c.maxBytes);
        EXPECT_EQ(cut, c.expected) << c.maxBytes;
        // A cut between the two halves of a surrogate pair would leave a lone half that does not
        // survive conversion to UTF-8 and back, so the round trip exposes it.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
    }
}

TEST(Paths, IsInside)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The temporary folder may itself be reached through a link; starting from the resolved path
    // keeps that out of the cases, which are about the links made below.
    const QString t = QDir(tmp.path()).canonicalPath();
    const QString f = t + "/f";
    ASSERT_TRUE(QDir().mkpath(f + "/sub"));
    ASSERT_TRUE(QDir().mkpath(t + "/fother"));
    ASSERT_TRUE(QDir().mkpath(t + "/outside"));
    QFile file(f + "/a");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(t + "/outside", f + "/out"));
    // The target's folder exists but "new" does not, so this link cannot be resolved as an
    // existing file and still leads outside.
    ASSERT_TRUE(QFile::link(t + "/outside/new", f + "/dangling"));
    ASSERT_TRUE(QFile::link("sub", f + "/in"));          // relative, stays inside
    ASSERT_TRUE(QFile::link("../fother", f + "/up"));    // relative, leaves
    // The two links point at each other, so resolving them never reaches a real path; the check
    // must give up and answer false.
    ASSERT_TRUE(QFile::link(f + "/loop2", f + "/loop1"));
    ASSERT_TRUE(QFile::link(f + "/loop1", f + "/loop2"));
    ASSERT_TRUE(QFile::link(f, t + "/flink"));

    struct Case {
        QString folder;
        QString path;
        bool inside;
    };
    // Links are resolved before "..": f/in leads to f/sub, whose parent is f, so f/in/../a is f/a.
    // Paths need not exist. "/" is a case of its own, since adding a separator to it would give
    // "//", which "/etc" does not start with.
    const std::vector<Case> cases = {
        {f, f + "/a", true},
        {f, f + "/not-yet-made", true},
        {f + "/", f + "/a", true},
        {f, f + "/sub/../a", true},
        {f, f + "/../f/a", true},
        {f, f + "/./sub/./x", true},
        {f, f, false},                   // a folder is not inside itself
        {f, f + "/sub/..", false},
        {f, t + "/fother", false},       // "/a/bc" is not inside "/a/b"
        {f, f + "/../fother/x", false},
        {f, f + "/sub/../../fother", false},
        {f, f + "/missing/../../x", false},
        {f, f + "/out/x", false},        // a link to a folder outside
        {f, f + "/dangling", false},     // writing it would create a file outside
        {f, f + "/up/x", false},
        {f, f + "/in/x", true},
        {f, f + "/in/../a", true},       // ".." after a link goes to the link's target's parent
        {f, f + "/out/../f/a", true},
        {f, f + "/loop1/x", false},
        {t + "/flink", f + "/a", true},  // the folder itself reached through a link
        {f, t + "/flink/a", true},
        {f, "", false},
        {"", f, false},
        {"/", "/etc", true},
        {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b/c", true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Paths::isInside(k.folder, k.path), k.inside)
            << k.folder.toStdString() << " | " << k.path.toStdString();
    }
}

// Where sounds are found by name: the user's folder before the program's and the system trees,
// the extensions in their order, system trees searched deep, and names that are not plain refused.
// The files are real sounds from Debian's packages where they are installed.
#include "SoundFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The default source of put(); tests that make a .wav pass WavSound instead, so content and
// extension agree where the packages are installed.
const QString ThemeSound = QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga");
const QString WavSound = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");

// Gives each test its own root and points the lookup's variables into it: data for the user's
// folder, tree for the program's resources, then local before system as the XDG search path.
// Nothing below the root exists until a test makes it.
class SoundFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_savedData = qgetenv("XDG_DATA_HOME");
        m_savedDirs = qgetenv("XDG_DATA_DIRS");
        m_savedTree = qgetenv("QUOR_TREE_DIR");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("local")) + QLatin1Char(':')
                                                   + m_root.filePath(QStringLiteral("system"))));
        qputenv("QUOR_TREE_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("tree"))));
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_savedData);
        m_savedDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", m_savedDirs);
        m_savedTree.isNull() ? qunsetenv("QUOR_TREE_DIR") : qputenv("QUOR_TREE_DIR", m_savedTree);
    }

    // Copies the real sound source to path under the test's root (an empty file when the
    // package is missing: the lookup reads names, not contents).
    QString put(const QString& path, const QString& source = ThemeSound)
    {
        const QString target = m_root.filePath(path);
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy refuses to overwrite, so putting the same path twice ends in the branch
        // below, which leaves the file empty.
        if (!QFile::exists(source) || !QFile::copy(source, target)) {
            QFile file(target);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return target;
    }

    QTemporaryDir m_root;
    QByteArray m_savedData, m_savedDirs, m_savedTree;
};

TEST_F(SoundFilesTest, TheUsersFileWinsThenTheResourcesThenTheSystemTreesInOrder)
{
    // Files are added from the lowest rank up, and each new one must take the name over from the
    // last. Added from the highest down, the first would keep winning and the later checks would
    // show nothing.
    const QString system = put(QStringLiteral("system/sounds/freedesktop/stereo/Join.oga"));
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Join")), system);
    const QString local = put(QStringLiteral("local/sounds/Join.wav"), WavSound);
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Join")), local);
    // This .oga beats the .wav in local although .wav is tried before .oga, so the rank of the
    // folder counts before the order of extensions.
    const QString resource = put(QStringLiteral("tree/Resources/Sounds/Join.oga"));
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Join")), resource);
    const QString user = put(QStringLiteral("data/Quor/Sounds/Join.oga"));
    EXPECT_EQ(SoundFiles::userFolder(), m_root.filePath(QStringLiteral("data/Quor/Sounds")));
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Join")), user);
    // With its extension the name finds that file only.
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Join.wav")), local);
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Join.flac")), QString());
}

TEST_F(SoundFilesTest, ExtensionsAreTriedInTheirOrderAndOtherFilesAreNoSounds)
{
    put(QStringLiteral("data/Quor/Sounds/Bell.oga"));
    const QString wav = put(QStringLiteral("data/Quor/Sounds/Bell.wav"), WavSound);
    put(QStringLiteral("data/Quor/Sounds/Notes.txt"));
    put(QStringLiteral("data/Quor/Sounds/Notes.WAV"), WavSound);
    // A folder with a sound's extension: neither find() nor namesIn() may take it for a file.
    QDir().mkpath(m_root.filePath(QStringLiteral("data/Quor/Sounds/Folder.wav")));
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Bell")), wav);
    EXPECT_EQ(SoundFiles::find(QStringLiteral("Folder")), QString());
    // Notes.WAV is listed, so the extension matches in capitals too, while Notes.txt is left out.
    EXPECT_EQ(SoundFiles::namesIn(SoundFiles::userFolder()),
              (QStringList{QStringLiteral("Bell.oga"), QStringLiteral("Bell.wav"), QStringLiteral("Notes.WAV")}));
    EXPECT_TRUE(SoundFiles::namesIn(m_root.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST_F(SoundFilesTest, SystemTreesAreSearchedDeepAndInPathOrder)
{
    // This file lies one level deeper than the one in b-theme and still wins, because a-theme
    // sorts first: the order of paths decides, not the depth.
    const QString first = put(QStringLiteral("system/sounds/a-theme/stereo/ding.oga"));
    put(QStringLiteral("system/sounds/b-theme/ding.oga"));
    put(QStringLiteral("system/sounds/readme.txt"));
    EXPECT_EQ(SoundFiles::find(QStringLiteral("ding")), first);
    EXPECT_EQ(SoundFiles::filesUnder(m_root.filePath(QStringLiteral("system/sounds"))),
              (QStringList{first, m_root.filePath(QStringLiteral("system/sounds/b-theme/ding.oga"))}));
    // The user's folder is not searched deep.
    put(QStringLiteral("data/Quor/Sounds/sub/ding.wav"), WavSound);
    EXPECT_EQ(SoundFiles::find(QStringLiteral("ding")), first);
}

TEST_F(SoundFilesTest, NamesThatAreNotPlainFindNothing)
{
    // Both files exist so that "../Bell" has something to reach: from the user's folder it leads
    // to data/Quor/Bell.oga, and the name must be refused all the same.
    put(QStringLiteral("data/Quor/Sounds/Bell.oga"));
    put(QStringLiteral("data/Quor/Bell.oga"));
    // QStringLiteral keeps the literal's whole length, so the last name really holds a null
    // character and does not end at "Be".
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../Bell"),
                                QStringLiteral("/etc/passwd"), QStringLiteral("sub/Bell"), QStringLiteral("Be\0ll")})
        EXPECT_EQ(SoundFiles::find(name), QString()) << name.toStdString();
}

TEST_F(SoundFilesTest, WithoutXdgDataDirsTheSystemTreesAreTheStandardOnes)
{
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(SoundFiles::systemTrees(),
              (QStringList{QStringLiteral("/usr/local/share/sounds"), QStringLiteral("/usr/share/sounds")}));
    // Three entries give one tree: the relative path is dropped, and /opt/share/ with its trailing
    // slash counts as the same folder as /opt/share.
    qputenv("XDG_DATA_DIRS", "relative/dir:/opt/share/:/opt/share");
    EXPECT_EQ(SoundFiles::systemTrees(), QStringList{QStringLiteral("/opt/share/sounds")});
}

} // namespace

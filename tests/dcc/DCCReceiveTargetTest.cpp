// The receive target: every existing-file decision, and names and links that try to leave the
// receive folder.
#include "QRDCCReceiveTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A prompts fake answering the existing-file question with a given answer.
class AnsweringPrompts : public QRDCCUserPrompts {
public:
    ExistingFileAnswer answer = ExistingFileAnswer::Cancel;
    QString chosen;
    QStringList alerts;
    int asked = 0;
    ExistingFileAnswer askExistingFile(const QString&) override
    {
        ++asked;
        return answer;
    }
    QString chooseSavePath(const QString&, const QString&) override { return chosen; }
    void alert(const QString& text) override { alerts << text; }
    void openFile(const QString&) override {}
};

struct Row {
    const char* what;
    bool existing; // "song.mp3" holds "OLD-CONTENT" beforehand
    bool autoAccept;
    int autoOperation;
    int manualOperation;
    QRDCCUserPrompts::ExistingFileAnswer answer;
    bool runs;
    const char* fileName; // the name written to
    bool resume;
    quint64 offset;
    const char* contentAfter; // of song.mp3 after the check
};

TEST(DCCReceiveTargetTest, EveryExistingFileDecision)
{
    using A = QRDCCUserPrompts::ExistingFileAnswer;
    const Row rows[] = {
        {"new file, auto", false, true, 2, 0, A::Cancel, true, "song.mp3", false, 0, ""},
        {"new file, manual refuse", false, false, 0, 0, A::Cancel, true, "song.mp3", false, 0, ""},
        {"auto overwrite", true, true, 0, 0, A::Cancel, true, "song.mp3", false, 0, ""},
        {"auto resume", true, true, 1, 0, A::Cancel, true, "song.mp3", true, 11, "OLD-CONTENT"},
        {"auto refuse", true, true, 2, 0, A::Cancel, false, "song.mp3", false, 0, "OLD-CONTENT"},
        {"auto new name", true, true, 3, 0, A::Cancel, true, "song-2.mp3", false, 0, "OLD-CONTENT"},
        {"auto unknown refuses", true, true, 9, 0, A::Cancel, false, "song.mp3", false, 0, "OLD-CONTENT"},
        {"manual refuse", true, false, 0, 0, A::Cancel, false, "song.mp3", false, 0, "OLD-CONTENT"},
        {"manual overwrite", true, false, 0, 1, A::Cancel, true, "song.mp3", false, 0, ""},
        {"manual ask: overwrite", true, false, 0, 2, A::Overwrite, true, "song.mp3", false, 0, ""},
        {"manual ask: resume", true, false, 0, 2, A::Resume, true, "song.mp3", true, 11, "OLD-CONTENT"},
        {"manual ask: cancel", true, false, 0, 2, A::Cancel, false, "song.mp3", false, 0, "OLD-CONTENT"},
        // Writing over the old bytes from the start would leave its tail behind a shorter file.
        {"manual other: in place, never mixed", true, false, 0, 7, A::Cancel, true, "song.mp3", false, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir folder;
        if (row.existing) {
            writeFile(folder.filePath(QStringLiteral("song.mp3")), "OLD-CONTENT");
            writeFile(folder.filePath(QStringLiteral("song-1.mp3")), "ONE");
        }
        AnsweringPrompts prompts;
        prompts.answer = row.answer;
        QRDCCUserPrompts::setShared(&prompts);
        QRDCCReceiveTarget target{folder.path(), QStringLiteral("song.mp3")};
        const bool runs = target.check(row.autoAccept, row.autoOperation, row.manualOperation, {});
        QRDCCUserPrompts::setShared(nullptr);
        EXPECT_EQ(runs, row.runs);
        EXPECT_EQ(prompts.asked, row.existing && row.manualOperation == 2 && !row.autoAccept ? 1 : 0);
        if (runs) {
            EXPECT_EQ(target.fileName, QString::fromLatin1(row.fileName));
            EXPECT_EQ(target.resume, row.resume);
            EXPECT_EQ(target.offset, row.offset);
            EXPECT_GE(target.fd, 0);
            EXPECT_EQ(::write(target.fd, "X", 1), 1);
            ::close(target.fd);
        } else {
            EXPECT_EQ(target.fd, -1);
        }
        if (row.existing || runs) {
            QByteArray expected(row.contentAfter);
            if (runs && QString::fromLatin1(row.fileName) == QLatin1String("song.mp3"))
                expected = row.resume ? expected : QByteArray("X");
            EXPECT_EQ(readFile(folder.filePath(QStringLiteral("song.mp3"))).left(expected.size()), expected);
        }
    }
}

TEST(DCCReceiveTargetTest, NewNamesCountUpBeforeTheExtension)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("notes")), "1");
    QRDCCReceiveTarget target{folder.path(), QStringLiteral("notes")};
    ASSERT_TRUE(target.check(true, 3, 0, {}));
    EXPECT_EQ(target.fileName, QStringLiteral("notes-1"));
    ::close(target.fd);
    // A name of 255 bytes gives way in its stem to the number, never in its extension.
    const QString longest = QString(251, u'n') + QStringLiteral(".txt");
    writeFile(folder.filePath(longest), "1");
    QRDCCReceiveTarget cut{folder.path(), longest};
    ASSERT_TRUE(cut.check(true, 3, 0, {}));
    EXPECT_EQ(cut.fileName, QString(249, u'n') + QStringLiteral("-1.txt"));
    ::close(cut.fd);
    // A folder of the name is never a target, and nobody is asked: the file takes a new name.
    QDir(folder.path()).mkdir(QStringLiteral("box.txt"));
    AnsweringPrompts prompts;
    QRDCCUserPrompts::setShared(&prompts);
    QRDCCReceiveTarget box{folder.path(), QStringLiteral("box.txt")};
    const bool runs = box.check(false, 0, 2, {});
    QRDCCUserPrompts::setShared(nullptr);
    ASSERT_TRUE(runs);
    EXPECT_EQ(box.fileName, QStringLiteral("box-1.txt"));
    EXPECT_EQ(prompts.asked, 0);
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("box.txt"))).isDir());
    ::close(box.fd);
}

// A file there that is longer than the offer is another file: resuming it would call it complete.
// Asked, the user is told so and asked again; taken automatically, the file gets a new name.
TEST(DCCReceiveTargetTest, ALargerFileIsNeverResumed)
{
    QTemporaryDir folder;
    const QByteArray other(2000, 'o');
    writeFile(folder.filePath(QStringLiteral("bigger.bin")), other);
    {
        QRDCCReceiveTarget automatic{folder.path(), QStringLiteral("bigger.bin"), 1000};
        ASSERT_TRUE(automatic.check(true, 1, 0, {}));
        EXPECT_EQ(automatic.fileName, QStringLiteral("bigger-1.bin"));
        EXPECT_FALSE(automatic.resume);
        ::close(automatic.fd);
    }
    // The user answers Resume, is told why not, and answers Cancel the second time.
    class ResumeThenCancel : public AnsweringPrompts {
    public:
        ExistingFileAnswer askExistingFile(const QString& path) override
        {
            AnsweringPrompts::askExistingFile(path);
            return asked == 1 ? ExistingFileAnswer::Resume : ExistingFileAnswer::Cancel;
        }
    } prompts;
    QRDCCUserPrompts::setShared(&prompts);
    QRDCCReceiveTarget asked{folder.path(), QStringLiteral("bigger.bin"), 1000};
    const bool runs = asked.check(false, 0, 2, {});
    QRDCCUserPrompts::setShared(nullptr);
    EXPECT_FALSE(runs);
    EXPECT_EQ(prompts.asked, 2);
    ASSERT_EQ(prompts.alerts.size(), 1);
    EXPECT_TRUE(prompts.alerts.first().contains(QStringLiteral("larger than the one offered"))) << prompts.alerts.first().toStdString();
    EXPECT_EQ(readFile(folder.filePath(QStringLiteral("bigger.bin"))), other);
    // One of exactly the offered size is taken up where it ends (it is whole).
    QRDCCReceiveTarget same{folder.path(), QStringLiteral("bigger.bin"), 2000};
    ASSERT_TRUE(same.check(true, 1, 0, {}));
    EXPECT_TRUE(same.resume);
    EXPECT_EQ(same.offset, 2000u);
    ::close(same.fd);
}

TEST(DCCReceiveTargetTest, HostileNamesAndPlantedLinksStayInside)
{
    QTemporaryDir outside;
    QTemporaryDir folder;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    writeFile(victim, "PRECIOUS");
    // A link planted under the offered name: resume and in-place writes would follow it.
    ASSERT_TRUE(QFile::link(victim, folder.filePath(QStringLiteral("bashrc"))));
    for (int manual : {7}) {
        QRDCCReceiveTarget target{folder.path(), QStringLiteral(".bashrc")};
        QStringList lines;
        EXPECT_FALSE(target.check(false, 0, manual, [&](const QString& text) { lines << text; }));
        EXPECT_FALSE(lines.isEmpty());
    }
    QRDCCReceiveTarget resume{folder.path(), QStringLiteral("../bashrc")};
    EXPECT_FALSE(resume.check(true, 1, 0, {}));
    // Overwriting removes the link itself, never what it points to.
    QRDCCReceiveTarget overwrite{folder.path(), QStringLiteral("/etc/bashrc")};
    ASSERT_TRUE(overwrite.check(true, 0, 0, {}));
    EXPECT_EQ(::write(overwrite.fd, "NEW", 3), 3);
    ::close(overwrite.fd);
    EXPECT_EQ(readFile(victim), QByteArray("PRECIOUS"));
    EXPECT_FALSE(QFileInfo(folder.filePath(QStringLiteral("bashrc"))).isSymLink());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("victim")});
    // A target made for an offer that ends unused is removed again.
    QRDCCReceiveTarget unused{folder.path(), QStringLiteral("fresh.bin")};
    ASSERT_TRUE(unused.check(true, 0, 0, {}));
    unused.discardUnused();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("fresh.bin"))));
}

} // namespace

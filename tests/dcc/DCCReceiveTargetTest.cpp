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

TEST(DCCReceiveTargetTest, NewNamesCountUpAndKeepThePoint)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("notes")), "1");
    QRDCCReceiveTarget target{folder.path(), QStringLiteral("notes")};
    ASSERT_TRUE(target.check(true, 3, 0, {}));
    EXPECT_EQ(target.fileName, QStringLiteral("notes-1."));
    ::close(target.fd);
    // A directory of the name is no target, and nobody is asked.
    QDir(folder.path()).mkdir(QStringLiteral("box"));
    QRDCCReceiveTarget box{folder.path(), QStringLiteral("box")};
    EXPECT_FALSE(box.check(false, 0, 2, {}));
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

// PARSE of script files: UTF-8 and Mac OS Roman files (written by python3) run with the same
// characters; parameters, missing files, NUL and invalid UTF-8.
#include "PythonTools.h"
#include "QRScriptFile.h"
#include "ScriptTestSupport.h"
#include <QFile>
#include <QTemporaryDir>

namespace {

class ScriptFiles : public ScriptTest {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The text encoded by python3 in codec.
    QByteArray encoded(const QString& text, const char* codec)
    {
        return runPython(QStringLiteral("import sys; sys.stdout.buffer.write(sys.argv[1].encode(sys.argv[2]))"),
                         {text, QString::fromLatin1(codec)});
    }

    QTemporaryDir dir;
};

const QString Accented = QStringLiteral("echo Déjà vu: façade, naïve, Straße, ©, ¿qué?");

TEST_F(ScriptFiles, Utf8AndMacRomanFilesShowTheSameCharacters)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    const QByteArray utf8 = encoded(Accented, "utf-8");
    const QByteArray roman = encoded(Accented, "mac_roman");
    ASSERT_NE(utf8, roman);
    const QString utf8Path = write("utf8.qrs", utf8);
    const QString romanPath = write("roman.qrs", roman);
    const QString expected = Accented.mid(5);
    EXPECT_EQ(run("parse " + utf8Path), QStringList{expected});
    EXPECT_EQ(run("parse " + romanPath), QStringList{expected});
}

TEST_F(ScriptFiles, ParametersAreNumberedFromOneAfterThePathAndAFileRunWithoutAnySeesNone)
{
    const QString path = write("params.qrs", "echo [$0] [$1] [$2] [$#]\nreturn done");
    const struct {
        QString parameters;
        QString shown;
    } cases[] = {
        {QString(), QStringLiteral("[] [] [] [0]")},
        {QStringLiteral(" first \"sec ond\""), QStringLiteral("[%1] [first] [sec ond] [3]").arg(path)},
        {QStringLiteral(" one"), QStringLiteral("[%1] [one] [] [2]").arg(path)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run("parse " + path + c.parameters + "; echo after"), (QStringList{c.shown, "after"}))
            << c.parameters.toStdString();
}

TEST_F(ScriptFiles, AFileChosenInThePanelRunsWithoutParameters)
{
    const QString path = write("chosen.qrs", "echo [$0] [$#]");
    FilePanelStandIn panel;
    QRCommandServices::setShared(&panel);
    EXPECT_TRUE(run("parse").isEmpty());
    ASSERT_EQ(panel.opened, 1);
    panel.fileChosen(path);
    QRCommandServices::setShared(nullptr);
    EXPECT_EQ(takeShown(), QStringList{"[] [0]"});
}

TEST_F(ScriptFiles, MissingOrEmptyFileRunsNothingSilently)
{
    const QString empty = write("empty.qrs", "");
    EXPECT_EQ(run("parse " + dir.filePath("missing.qrs") + "; parse " + empty + "; echo after"),
              QStringList{"after"});
    EXPECT_TRUE(lastResult);
}

TEST_F(ScriptFiles, ErrorsInTheFileAreReportedWithTheirLine)
{
    const QString path = write("broken.qrs", "echo one\n\nfrobnicate\n");
    const QStringList shown = run("parse " + path + "; echo caller goes on");
    EXPECT_TRUE(shown.contains("Parsing stopped at \x02line 3 , character 11"));
    EXPECT_EQ(shown.last(), "caller goes on");
}

// A command that fails on the file's last line, which ends with a line feed as an editor saves it:
// the report names that line, not the empty one after it.
TEST_F(ScriptFiles, AFailingLastLineIsReportedOnItsOwnLine)
{
    const QString path = write("send.qrs", "echo one\nDCC.SEND -C bob file.txt\n");
    const QStringList shown = run("parse " + path);
    EXPECT_TRUE(shown.contains("Parsing stopped at \x02line 2 , character 25")) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains("   DCC.SEND -C bob file.txt\x16")) << shown.join(u'\n').toStdString();
}

TEST_F(ScriptFiles, NulAndInvalidUtf8NeverCrash)
{
    QByteArray bytes("echo a\xff\xfe b\n");
    bytes.append('\0');
    bytes.append("echo not reached\n");
    const QString path = write("binary.qrs", bytes);
    const QStringList shown = run("parse " + path);
    ASSERT_FALSE(shown.isEmpty());
    // Not UTF-8: read as Mac OS Roman, where 0xFF is a caron and 0xFE an ogonek.
    EXPECT_EQ(shown.first(), QStringLiteral("a\u02C7\u02DB b"));
    EXPECT_TRUE(shown.contains("Error in command: \x02\x1FUnexpected character\x0F"));
    EXPECT_FALSE(shown.contains("not reached"));
}

TEST_F(ScriptFiles, AUtf8ByteOrderMarkIsDropped)
{
    EXPECT_EQ(QRScriptFile::decode(QByteArray("\xEF\xBB\xBF" "echo x")), "echo x");
}

TEST_F(ScriptFiles, FilesAreReadWholeUpToTheLimit)
{
    // Several read steps, exactly the limit, one byte over it, and a device that never ends.
    const QByteArray steps = QByteArray(3 * QRScriptFile::ChunkSize + 5, 'a');
    EXPECT_EQ(QRScriptFile::read(write("steps.qrs", steps)), QString::fromLatin1(steps));
    const QByteArray limit(QRScriptFile::MaxSize, 'b');
    const std::optional<QString> atLimit = QRScriptFile::read(write("limit.qrs", limit));
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->size(), QRScriptFile::MaxSize);
    EXPECT_FALSE(QRScriptFile::read(write("over.qrs", limit + 'c')).has_value());
    EXPECT_FALSE(QRScriptFile::read(QStringLiteral("/dev/zero")).has_value());
}

} // namespace

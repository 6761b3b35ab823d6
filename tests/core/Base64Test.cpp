#include "Base64.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace QuorExtension;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a shell loop over the files 0..last of dir; false when the shell or a command fails.
bool runOverFiles(const QString& dir, int last, const QString& body)
{
    QProcess shell;
    shell.setWorkingDirectory(dir);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-ec"),
                                       QStringLiteral("i=0; while [ $i -le %1 ]; do %2; i=$((i+1)); done").arg(last).arg(body)});
    // Some six hundred programs run: a loaded machine takes its time.
    return shell.waitForFinished(240000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

TEST(Base64, EncodesTheRfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encodeBase64(QByteArrayView(plain)), QByteArray(encoded)) << plain;
        EXPECT_EQ(decodeBase64(QByteArrayView(encoded)), QByteArray(plain)) << encoded;
        if (*plain) {
            EXPECT_EQ(decodeFromBase64(QByteArrayView(encoded)), QByteArray(plain)) << encoded;
        }
    }
    EXPECT_EQ(encodeBase64(QByteArray(45, 'x')).size(), 60);
    EXPECT_FALSE(encodeBase64(QByteArray(45, 'x')).contains('='));

    const QByteArray withZero = encodeToBase64("ab");
    EXPECT_EQ(withZero, QByteArray("YWI=\0", 5));
    EXPECT_EQ(encodeToBase64(QByteArrayView()), QByteArray("\0", 1));
}

// Random data of every length from 0 to 200 through coreutils base64 in both directions.
TEST(Base64, AgreesWithCoreutils)
{
    if (QStandardPaths::findExecutable(QStringLiteral("base64")).isEmpty())
        GTEST_SKIP() << "coreutils base64 is not available";
    constexpr int Longest = 200;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::mt19937 random(4648);
    std::vector<QByteArray> data;
    for (int length = 0; length <= Longest; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random() & 0xFF);
        writeFile(dir.filePath(QStringLiteral("data%1").arg(length)), bytes);
        writeFile(dir.filePath(QStringLiteral("ours%1").arg(length)), encodeBase64(bytes));
        data.push_back(bytes);
    }
    // Plain, wrapped at 76 columns (from 58 bytes on the text has more than one line), and our
    // text decoded by the tool.
    ASSERT_TRUE(runOverFiles(dir.path(), Longest,
                             QStringLiteral("base64 -w0 data$i > plain$i; base64 -d ours$i > back$i; "
                                            "if [ $i -gt 57 ]; then base64 data$i > wrapped$i; fi")));
    for (int length = 0; length <= Longest; ++length) {
        SCOPED_TRACE(length);
        const QByteArray& bytes = data[length];
        const QByteArray reference = readFile(dir.filePath(QStringLiteral("plain%1").arg(length)));
        EXPECT_EQ(encodeBase64(bytes), reference);
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("back%1").arg(length))), bytes);
        EXPECT_EQ(decodeBase64(reference), bytes);
        if (length > 0) {
            EXPECT_EQ(decodeFromBase64(reference), bytes);
        }
        if (length > 57) {
            const QByteArray wrapped = readFile(dir.filePath(QStringLiteral("wrapped%1").arg(length)));
            ASSERT_TRUE(wrapped.count('\n') >= 2);
            EXPECT_EQ(decodeBase64(wrapped), bytes);
        }
    }
}

TEST(Base64, LenientDecoderFollowsItsRules)
{
    const struct {
        QByteArray text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"YWJj\n", QByteArray("abc")},
        {"\n\n  YWJj", QByteArray("abc")},
        {"YWJj\r\nYWJj\r\n", QByteArray("abcabc")},
        {"==YWJj", QByteArray("abc")},          // "=" before a group is not of the alphabet
        {"YW Jj", QByteArray("abc")},           // a stray byte inside a group is passed over
        {"YQ==", QByteArray("a")},
        {"YQ==YWJj", QByteArray("a")},          // padding ends the data
        {"YWI=", QByteArray("ab")},
        {"YQ", QByteArray("a")},                // an unpadded end keeps what it holds
        {"YWI", QByteArray("ab")},
        {"", QByteArray("")},
        {"\n", QByteArray("")},
        {"!!!", QByteArray("")},
        {"Y", std::nullopt},                    // one character makes no byte
        {"Y=", std::nullopt},
        {"Y\nQ=", std::nullopt},
        {"YW\nJj", std::nullopt},               // a line feed in the third place
        {"YWJ\nj", std::nullopt},               // ... and in the fourth
        {"YWJjY", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text.toStdString();
}

TEST(Base64, StrictDecoderRefusesAnythingMalformed)
{
    const QByteArray refused[] = {"", "YWJjZ", "YWJ", "YW=j", "Y===", "====", "YQ=A", "=QWJ", "YWJj\n",
                                  "YWJj YWJ", "YQ==YWJj", "YW-j", QByteArray("YW\0j", 4)};
    for (const QByteArray& text : refused)
        EXPECT_EQ(decodeFromBase64(text), std::nullopt) << text.toStdString();
    EXPECT_EQ(decodeFromBase64("YWJjYQ=="), QByteArray("abca"));
    EXPECT_EQ(decodeFromBase64("AAAA"), QByteArray(3, '\0'));
}

// The decoders read only the bytes of the view they are given: a view into a larger buffer
// must decode exactly its own part.
TEST(Base64, ReadsOnlyTheGivenBytes)
{
    const QByteArray buffer("YWJjYWJj");
    EXPECT_EQ(decodeBase64(QByteArrayView(buffer).first(6)), QByteArray("abca"));
    EXPECT_EQ(decodeFromBase64(QByteArrayView(buffer).first(4)), QByteArray("abc"));
    const QByteArray heapCopy = QByteArray("YW");   // no terminator relied upon
    EXPECT_EQ(decodeBase64(QByteArrayView(heapCopy.constData(), 2)), QByteArray("a"));
}

} // namespace

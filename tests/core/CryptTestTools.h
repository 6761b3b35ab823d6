#pragma once
// Runs the real tools the crypt engine tests compare against: the openssl command line and a
// python3 that has pycryptodome's Blowfish (tests/data/crypt/fish_reference.py).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace CryptTestTools {

// Standard output of program, or nothing (with a test failure) when it did not run cleanly.
inline std::optional<QByteArray> run(const QString& program, const QStringList& args,
                                     const QByteArray& input = {})
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(QLatin1Char(' ')).toStdString()
                      << ": " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

inline bool haveOpenssl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

// The AES key the engines derive, as the openssl tool derives it.
inline std::optional<QByteArray> opensslPbkdf2Key(const QByteArray& passphrase, int keyBytes)
{
    auto out = run(QStringLiteral("openssl"),
                   {"kdf", "-keylen", QString::number(keyBytes), "-kdfopt", "digest:SHA1",
                    "-kdfopt", "hexpass:" + QString::fromLatin1(passphrase.toHex()), "-kdfopt",
                    "salt:twigMoss", "-kdfopt", "iter:1000", "PBKDF2"});
    if (!out)
        return std::nullopt;
    return QByteArray::fromHex(out->trimmed().replace(':', ""));
}

// AES-CBC with a zero vector through `openssl enc`, base64 on one line.
inline std::optional<QByteArray> opensslAesCbc(const QByteArray& key, const QByteArray& input,
                                               bool decrypt)
{
    QStringList args{"enc", QStringLiteral("-aes-%1-cbc").arg(key.size() * 8), "-K",
                     QString::fromLatin1(key.toHex()), "-iv", QString(32, QLatin1Char('0')),
                     "-a", "-A"};
    if (decrypt)
        args.insert(1, QStringLiteral("-d"));
    return run(QStringLiteral("openssl"), args, input);
}

// tests/data/crypt/fish_reference.py: found through QUOR_TEST_DATA when it is set, else next to
// this header's own source folder.
inline QString fishReferenceScript()
{
    const QString relative = QStringLiteral("crypt/fish_reference.py");
    const QString dataDir = qEnvironmentVariable("QUOR_TEST_DATA");
    if (!dataDir.isEmpty() && QFile::exists(QDir(dataDir).filePath(relative)))
        return QDir(dataDir).filePath(relative);
    return QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("../data/")
                                                                 + relative);
}

// A python3 that can run the reference script, or "" when none can.
inline QString pythonWithBlowfish()
{
    static const QString found = [] {
        const QString script = fishReferenceScript();
        for (const QString& candidate : {QStringLiteral("python3"),
                                         QStringLiteral("/usr/bin/python3")}) {
            QProcess probe;
            probe.start(candidate, {script, QStringLiteral("--probe")});
            if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit
                && probe.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

// Sends requests to the reference script and gives its answers, one per request.
inline std::optional<QJsonArray> fishReference(const QJsonArray& requests)
{
    auto out = run(pythonWithBlowfish(), {fishReferenceScript()},
                   QJsonDocument(requests).toJson(QJsonDocument::Compact));
    if (!out)
        return std::nullopt;
    const QJsonArray answers = QJsonDocument::fromJson(*out).array();
    if (answers.size() != requests.size()) {
        ADD_FAILURE() << "reference answered " << answers.size() << " of " << requests.size();
        return std::nullopt;
    }
    return answers;
}

} // namespace CryptTestTools

#define REQUIRE_OPENSSL_TOOL()                                                        \
    do {                                                                              \
        if (!CryptTestTools::haveOpenssl())                                           \
            GTEST_SKIP() << "the openssl command line tool is not installed";         \
    } while (0)

#define REQUIRE_PYTHON_BLOWFISH()                                                     \
    do {                                                                              \
        ASSERT_TRUE(QFile::exists(CryptTestTools::fishReferenceScript()))             \
            << CryptTestTools::fishReferenceScript().toStdString() << " is missing";  \
        if (CryptTestTools::pythonWithBlowfish().isEmpty())                           \
            GTEST_SKIP() << "no python3 with pycryptodome (python3-pycryptodome) found"; \
    } while (0)

#pragma once
// Server lines recorded from a real ngircd session (tests/data/irc/ngircd-session.txt, made by
// record-ngircd-session.py in the same folder), and the scripts that record a fresh session and
// split lines with python3-irc.

#include "TextCodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace RecordedLines {

inline QString dataPath(const QString& name)
{
    return QDir(qEnvironmentVariable("QUOR_TEST_DATA")).filePath(QStringLiteral("irc/") + name);
}

// The Debian interpreter: only it has the Debian python modules.
inline QString python()
{
    const QString path = QStringLiteral("/usr/bin/python3");
    return QFileInfo(path).isExecutable() ? path : QString();
}

// Raw lines of a recording, one per LF, without CR/LF.
inline QList<QByteArray> readRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Decoded as a UTF-8 connection decodes received lines.
inline QStringList decode(const QList<QByteArray>& raw)
{
    QStringList lines;
    for (const QByteArray& bytes : raw)
        lines.append(TextCodec::decodeWithFallback(bytes, TextCodec::UTF8));
    return lines;
}

// Runs a script under the Debian python with stdin; nullopt (why set) when it fails.
inline std::optional<QByteArray> runPython(const QStringList& arguments, const QByteArray& input, QString* why,
                                           int timeoutMs = 60000)
{
    QProcess process;
    process.start(python(), arguments);
    if (!process.waitForStarted(10000)) {
        *why = QStringLiteral("python3 did not start");
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(2000);
        *why = QString::fromUtf8(process.readAllStandardError());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Whether the python3-irc module is installed for the Debian python.
inline bool havePythonIrc()
{
    if (python().isEmpty())
        return false;
    QProcess process;
    process.start(python(), {QStringLiteral("-c"), QStringLiteral("import irc.client")});
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// python3-irc's split of each line: the tokens (prefix first), or nullopt where its line pattern
// does not match. An empty list when the script failed (why set).
inline QList<std::optional<QStringList>> splitWithPythonIrc(const QStringList& lines, QString* why)
{
    const QByteArray input = QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact);
    const auto output = runPython({dataPath(QStringLiteral("python-irc-tokens.py"))}, input, why);
    if (!output)
        return {};
    QList<std::optional<QStringList>> result;
    const QJsonArray answers = QJsonDocument::fromJson(*output).array();
    for (const auto& answer : answers) {
        if (answer.isNull()) {
            result.append(std::nullopt);
            continue;
        }
        QStringList tokens;
        for (const auto& token : answer.toArray())
            tokens.append(token.toString());
        result.append(tokens);
    }
    if (result.size() != lines.size())
        *why = QStringLiteral("python-irc-tokens.py answered %1 lines for %2").arg(result.size()).arg(lines.size());
    return result.size() == lines.size() ? result : QList<std::optional<QStringList>>{};
}

} // namespace RecordedLines

#include "PythonTools.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

QString pythonProgram()
{
    const QString debian = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(debian).isExecutable())
        return debian;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

bool hasPython()
{
    return !pythonProgram().isEmpty();
}

QByteArray runPython(const QString& script, const QStringList& args, bool* ok)
{
    QProcess python;
    python.start(pythonProgram(), QStringList{QStringLiteral("-c"), script} + args);
    python.waitForFinished(30000);
    const bool succeeded = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    EXPECT_TRUE(succeeded) << python.readAllStandardError().toStdString();
    if (ok)
        *ok = succeeded;
    return python.readAllStandardOutput();
}

QJsonObject plistlibDump(const QString& path)
{
    static const QString script = QStringLiteral(R"PY(
import json, plistlib, sys
def tag(v):
    if isinstance(v, bool): return {"t": "bool", "v": v}
    if isinstance(v, int): return {"t": "int", "v": v}
    if isinstance(v, float): return {"t": "real", "v": v}
    if isinstance(v, str): return {"t": "string", "v": v}
    if isinstance(v, bytes): return {"t": "data", "v": v.hex()}
    if isinstance(v, list): return {"t": "array", "v": [tag(x) for x in v]}
    if isinstance(v, dict): return {"t": "dict", "v": {k: tag(x) for k, x in v.items()}}
    return {"t": type(v).__name__}
with open(sys.argv[1], "rb") as f:
    print(json.dumps(tag(plistlib.load(f))))
)PY");
    return QJsonDocument::fromJson(runPython(script, {path})).object();
}

bool hasPlistutil()
{
    return !QStandardPaths::findExecutable(QStringLiteral("plistutil")).isEmpty();
}

QJsonObject plistutilDump(const QString& path)
{
    QTemporaryDir dir;
    const QString binary = dir.filePath(QStringLiteral("converted.plist"));
    QProcess plistutil;
    plistutil.start(QStringLiteral("plistutil"), {QStringLiteral("-i"), path, QStringLiteral("-o"), binary,
                                                  QStringLiteral("-f"), QStringLiteral("bin")});
    plistutil.waitForFinished(30000);
    const bool converted = dir.isValid() && plistutil.exitStatus() == QProcess::NormalExit
        && plistutil.exitCode() == 0 && QFileInfo(binary).size() > 0;
    EXPECT_TRUE(converted) << plistutil.readAllStandardError().toStdString();
    return converted ? plistlibDump(binary) : QJsonObject();
}

QList<PlistReader> plistReaders()
{
    QList<PlistReader> readers{{"plistlib", plistlibDump}};
    if (hasPlistutil())
        readers.append({"plistutil", plistutilDump});
    return readers;
}

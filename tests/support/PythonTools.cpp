/*
 * Runs python3 as a child process and uses its plistlib to write and read property lists for
 * tests. A dump is a Python script that wraps values in objects naming their type and prints them
 * as JSON, which runPython() hands back to be parsed here. The plistutil route first converts the
 * file to binary and then takes the same plistlib path, so both readers give dumps of one shape.
 * untagged() reduces such a dump to plain JSON.
 */
#include "PythonTools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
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
    // The script follows -c, so args reach it as sys.argv[1] and up.
    python.start(pythonProgram(), QStringList{QStringLiteral("-c"), script} + args);
    python.waitForFinished(30000);
    const bool succeeded = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    EXPECT_TRUE(succeeded) << python.readAllStandardError().toStdString();
    if (ok)
        *ok = succeeded;
    return python.readAllStandardOutput();
}

void plistlibWrite(const QString& path, const QString& pythonLiteral)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // pythonLiteral is pasted into the source and evaluated as Python, while path travels as an
    // argument and needs no quoting.
    runPython(QStringLiteral("import plistlib, sys\nwith open(sys.argv[1], 'wb') as f:\n    plistlib.dump(%1, f)\n")
                  .arg(pythonLiteral),
              {path});
}

QJsonObject plistlibDump(const QString& path)
{
    // bool is tested before int because Python's bool is a subclass of int, and True would
    // otherwise be tagged "int". Bytes become hex since JSON has no type for them: b'\x01\xff'
    // gives "01ff". A value of another type, such as a date, carries its Python type name and no
    // "v".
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

QJsonValue untagged(const QJsonValue& tagged, bool markIntegers)
{
    const QJsonObject node = tagged.toObject();
    const QString type = node.value(QStringLiteral("t")).toString();
    const QJsonValue value = node.value(QStringLiteral("v"));
    if (type == QStringLiteral("array")) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(untagged(item, markIntegers));
        return out;
    }
    if (type == QStringLiteral("dict")) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), untagged(it.value(), markIntegers));
        return out;
    }
    // An integer 1 and a real 1.0 are both plain JSON numbers once the tags are gone; marked, the
    // integer becomes "int:1" and the two stay distinct.
    if (markIntegers && type == QStringLiteral("int"))
        return QStringLiteral("int:%1").arg(value.toInteger());
    return value;
}

QJsonObject plistutilDump(const QString& path)
{
    QTemporaryDir dir;
    const QString binary = dir.filePath(QStringLiteral("converted.plist"));
    QProcess plistutil;
    plistutil.start(QStringLiteral("plistutil"), {QStringLiteral("-i"), path, QStringLiteral("-o"), binary,
                                                  QStringLiteral("-f"), QStringLiteral("bin")});
    plistutil.waitForFinished(30000);
    // An exit code of 0 is not enough: the output file must also exist and hold something before
    // it is read back.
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

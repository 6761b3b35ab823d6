#pragma once
// A preference model on a store in a temporary home: XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a QTemporaryDir before any model is made, so no test touches the user's real settings.
// The system log is captured, and python3's plistlib is at hand to read what the model wrote.

#include "NotificationCenter.h"
#include "Paths.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

class QuorPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        SysLog::setSinkForTesting([this](const QString& message) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.append(message);
        });
    }

    void TearDown() override { SysLog::setSinkForTesting({}); }

    // A fresh model, as at a new start, on the file in the temporary home.
    std::unique_ptr<QuorPreferences> makeModel(QuorPreferencesServices* services = nullptr)
    {
        return std::make_unique<QuorPreferences>(
            std::make_shared<UserDefaults>(Paths::preferencesFile()), services);
    }

    QString preferencesFile() const { return Paths::preferencesFile(); }

    QStringList log() const
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

    static bool hasPython() { return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(); }

    // Runs a python3 script with args; answers its standard output.
    static QByteArray runPython(const QString& script, const QStringList& args = {})
    {
        QProcess python;
        python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
        python.waitForFinished(30000);
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return python.readAllStandardOutput();
    }

    // The property list at path as plistlib reads it, every value tagged with its type:
    // {"t": "bool"|"int"|"real"|"string"|"data"|"array"|"dict", "v": value (data as hex)}.
    static QJsonObject plistlibDump(const QString& path)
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

    // Writes a property list with plistlib from a Python literal (bytes as b'...').
    static void plistlibWrite(const QString& path, const QString& pythonLiteral)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        runPython(QStringLiteral("import plistlib, sys\n"
                                 "with open(sys.argv[1], 'wb') as f: plistlib.dump(%1, f)\n")
                      .arg(pythonLiteral),
                  {path});
    }

    QTemporaryDir m_home;
    mutable std::mutex m_logMutex;
    QStringList m_log;
};

// Counts the notifications called name posted while it lives, and the objects they carried.
class NotificationCounter : public QObject {
public:
    explicit NotificationCounter(const QString& name)
    {
        NotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                         [this](const Notification& n) {
                                                             ++count;
                                                             lastObject = n.object.data();
                                                         });
    }
    ~NotificationCounter() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    int count = 0;
    QObject* lastObject = nullptr;
};

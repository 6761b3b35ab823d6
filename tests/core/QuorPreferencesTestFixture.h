#pragma once
// A preference model on a store in a temporary home: XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a QTemporaryDir before any model is made, so no test touches the user's real settings.
// The system log is captured, and python3's plistlib is at hand to read what the model wrote.

#include "PythonTools.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "UnsharedCopy.h"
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
        return unsharedCopy(m_log);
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

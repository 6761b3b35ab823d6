#pragma once
// A fresh settings home for each sheet test: the preference file and the data folder in a
// temporary folder, a runnable tree of its own whose Resources hold the shipped server groups,
// and a preference model over that file.

#include "Paths.h"
#include "PythonTools.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class SheetTestFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("QUOR_TREE_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("tree"))));
        QDir().mkpath(Paths::resourcesDir());
        store = std::make_shared<UserDefaults>(Paths::preferencesFile());
        model = std::make_unique<QuorPreferences>(store);
    }

    void TearDown() override
    {
        model.reset();
        qunsetenv("QUOR_TREE_DIR");
    }

    // The shipped groups: two networks with one and two servers.
    void shipGroups() const
    {
        runPython(QStringLiteral(
                      "import plistlib, sys\n"
                      "plistlib.dump([{'GroupName': 'Alpha', 'Servers': [{'IRCServerName': 'irc.alpha.example', "
                      "'Port': '6667'}]}, {'GroupName': 'Beta', 'Servers': [{'IRCServerName': 'one.beta.example', "
                      "'Port': '6668'}, {'IRCServerName': 'two.beta.example', 'Port': '7000'}]}], open(sys.argv[1], 'wb'))\n"),
                  {Paths::resourcesDir() + QStringLiteral("/QuorServers.plist")});
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    template <typename T = QLineEdit>
    static T* child(const QWidget& parent, const char* name)
    {
        T* found = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir m_home;
    std::shared_ptr<UserDefaults> store;
    std::unique_ptr<QuorPreferences> model;
};

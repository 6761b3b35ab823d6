// The real program under Xvfb maps Qt Qml (the scripts module) at start only when the user's
// scripts folder holds a script: a session with no script never loads JavaScript's engine.
#include "QuorRun.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Whether a library whose file name holds name is mapped by the process pid.
bool userScriptsStartMapped(qint64 pid, const char* name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(QuorUserScriptsStartTest, QtQmlIsMappedAtStartOnlyWhenTheScriptsFolderHoldsAScript)
{
    struct Case {
        const char* file; // put in the scripts folder before the start (none: nothing)
        bool mapped;
    };
    const Case cases[] = {{nullptr, false}, {"readme.txt", false}, {"greet.js", true}, {"GREET.JS", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(empty folder)");
        QuorRun quor;
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        if (c.file) {
            const QDir scripts(quor.dataDir() + QStringLiteral("/Scripts"));
            ASSERT_TRUE(QDir().mkpath(scripts.path()));
            QFile file(scripts.filePath(QString::fromLatin1(c.file)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("function onjoin(cid) { return 0 }\n");
        }
        ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
        EXPECT_EQ(userScriptsStartMapped(quor.pid(), "libQt6Qml"), c.mapped) << quor.output().toStdString();
        EXPECT_EQ(userScriptsStartMapped(quor.pid(), "libquor-scripts.so"), c.mapped);
        EXPECT_FALSE(quor.output().contains(QStringLiteral("User scripts cannot be run"))) << quor.output().toStdString();
    }
}

} // namespace

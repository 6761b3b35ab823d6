// The delegate's start-up and shutdown order as the interpreter sees it: the start-up script,
// "OnQuorStartup", the script files opened while starting (only the last list, only ".qrs" in any
// case), and "OnQuorShutdown" at the quit; the first part of the launch makes the windows and
// runs no script.
#include "FakeAppServices.h"
#include "QRObject.h"
#include "QRScriptHost.h"
#include "QuorAppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class RecordingScriptHost : public QRScriptHost {
public:
    QStringList calls;

    void parseUserCommand(const QString& line, QRContext*) override { calls.append(QStringLiteral("typed ") + line); }
    bool parseCommandBuffer(const QString& text, QRContext*, const QStringList&) override
    {
        calls.append(QStringLiteral("text ") + text);
        return true;
    }
    bool runScriptFile(const QString& path, QRContext*) override
    {
        calls.append(QStringLiteral("file ") + path.section(QLatin1Char('/'), -1));
        return true;
    }
    bool checkIfTriggeringEventForType(const QString&) const override { return true; }
    bool doEventForType(const QString& type, QRContext*, const QStringList&) override
    {
        calls.append(QStringLiteral("event ") + type);
        return false;
    }
    void displayLine(const QString&, QRContext*) override {}
};

class QuorAppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The built tree, whose Resources hold the start-up script.
        qputenv("QUOR_TREE_DIR", QFile::encodeName(QFileInfo(QStringLiteral(QUOR_BINARY)).dir().absoluteFilePath(
                                     QStringLiteral(".."))));
        QRObject::setSharedQuorInstance(nullptr);
    }
    void TearDown() override
    {
        qunsetenv("QUOR_TREE_DIR");
        QRObject::setSharedQuorInstance(nullptr);
        QRObject::setSharedQuorInstance(&FakeAppServices::instance());
    }
};

} // namespace

TEST_F(QuorAppDelegateTest, StartsAndStopsInOrder)
{
    RecordingScriptHost scripts;
    {
        QuorAppDelegate delegate;
        delegate.setScriptHost(&scripts);
        delegate.applicationWillFinishLaunching();
        EXPECT_TRUE(delegate.isLaunching());
        // The window and menus are made; the session (the start-up script first) is read later.
        EXPECT_TRUE(scripts.calls.isEmpty()) << scripts.calls.join(u'|').toStdString();
        EXPECT_FALSE(delegate.hasFinishedLaunching());
        // Files opened while starting wait for "OnQuorStartup"; a later list replaces an earlier one.
        delegate.openFiles({QStringLiteral("/tmp/early.qrs")});
        delegate.openFiles({QStringLiteral("/tmp/late.QRS"), QStringLiteral("/tmp/notes.txt")});
        EXPECT_TRUE(delegate.applicationDidFinishLaunching());
        EXPECT_FALSE(delegate.isLaunching());
        EXPECT_TRUE(delegate.hasFinishedLaunching());
        // Once running, a file runs at once.
        delegate.openFiles({QStringLiteral("/tmp/now.qrs")});
        delegate.applicationWillTerminate();
        // Once only.
        delegate.applicationWillTerminate();
    }
    EXPECT_EQ(scripts.calls, (QStringList{QStringLiteral("file initscript.qrs"), QStringLiteral("event OnQuorStartup"),
                                          QStringLiteral("file late.QRS"), QStringLiteral("file now.qrs"),
                                          QStringLiteral("event OnQuorShutdown")}));
}

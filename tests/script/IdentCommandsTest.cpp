// IDENT.START and IDENT.STOP switching the real ident daemon of the tree, in a network of the
// test's own so that port 113 is the test's alone.
#include "PrivateNetwork.h"
#include "QRIdentManager.h"
#include "ScriptTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Each test sends ident commands through run(), compares the lines they show, and confirms the
// daemon's real state by probing the port. The environment and the shared daemon outlive a single
// test, so teardown has to put both back.
class IdentCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        ScriptTest::SetUp();
        m_savedTree = qgetenv("QUOR_TREE_DIR");
        // The daemon of the built tree (<tree>/libexec/quor-identd).
        qputenv("QUOR_TREE_DIR", QFile::encodeName(QFileInfo(QStringLiteral(QUOR_IDENTD)).absolutePath() + QStringLiteral("/..")));
    }
    void TearDown() override
    {
        // A daemon left running would hold port 113 and break the next test, whose first command
        // expects none running.
        QRIdentManager::quitSharedIdent();
        qputenv("QUOR_TREE_DIR", m_savedTree);
        ScriptTest::TearDown();
    }
    // Connects as a client would: a refused connection gives false, and an unanswered one does
    // after five seconds.
    static bool listening()
    {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 113);
        return probe.waitForConnected(5000);
    }
    QByteArray m_savedTree;
};

} // namespace

TEST_F(IdentCommandsTest, StartAndStopSwitchTheDaemonAndSayWhatHappened)
{
    EXPECT_EQ(run(QStringLiteral("ident.stop")), QStringList{QStringLiteral("Quor Ident not running")});
    EXPECT_EQ(run(QStringLiteral("ident.start")), QStringList{QStringLiteral("Quor Ident launched")});
    EXPECT_TRUE(listening());
    EXPECT_EQ(run(QStringLiteral("ident.start")), QStringList{QStringLiteral("Quor Ident already launched")});
    EXPECT_EQ(run(QStringLiteral("ident.stop")), QStringList{QStringLiteral("Quor Ident quitted")});
    // Nothing waits between the stop and this probe, so the port must be closed once the command
    // returns.
    EXPECT_FALSE(listening());
}

TEST_F(IdentCommandsTest, APortTakenIsToldAndAStartLaterListens)
{
    // Occupies the port on every IPv4 address, so the daemon cannot bind it.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113));
    EXPECT_EQ(run(QStringLiteral("ident.start")),
              (QStringList{QStringLiteral("Quor Ident not launched"),
                           QStringLiteral("Port 113 cannot be used: Address already in use")}));
    other.close();
    // Expecting "launched", not "already launched", proves the failed start left nothing marked as
    // running.
    EXPECT_EQ(run(QStringLiteral("ident.start")), QStringList{QStringLiteral("Quor Ident launched")});
    EXPECT_TRUE(listening());
}

// The ignore entry sheet of the drawer end to end, against ngircd with two irssi clients in the
// channel: an entry for public lines hides the spammer's channel lines but not its private ones
// nor another user's, and the entry edited to ignore everything but notices lets only the
// notices through.
#include "ConnectionHarness.h"
#include "IRCConnection.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRIgnoreManager.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "favourites/QRDrawerTable.h"
#include "favourites/QuorDrawerController.h"
#include "favourites/QuorNewIgnoreSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class QuorIgnoreSheetPeersTest : public SessionFixture {
protected:
    // Whether the session posted a line holding text for display.
    bool shown(const QString& text) const
    {
        for (const PostedNotification& posted : recorder.all()) {
            if (posted.text.contains(text))
                return true;
        }
        return false;
    }
    QuorNewIgnoreSheet* openSheet() const
    {
        return drawer->contentView()->findChild<QuorNewIgnoreSheet*>(QStringLiteral("QuorNewIgnoreSheet"));
    }
    // spammer says line (as typed into irssi), then pal says a marker; once the marker shows,
    // the spammer's line was handled too.
    void spamThenMark(const QString& command, const QString& line, const QString& marker)
    {
        spammer->type(command + line);
        ASSERT_TRUE(spammer->waitForLog(line));
        pal->type(QStringLiteral("/msg #room ") + marker);
        ASSERT_TRUE(waitUntil([&] { return shown(marker); }));
    }

    IRCConnection* connection = nullptr;
    std::unique_ptr<IrssiPeer> spammer;
    std::unique_ptr<IrssiPeer> pal;
    std::unique_ptr<QuorDrawerController> drawer;
};

} // namespace

TEST_F(QuorIgnoreSheetPeersTest, PublicOnlyThenAllButNoticesFilterWhatTheSpammerSends)
{
    QString why;
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    spammer = IrssiPeer::start(server->port(), QStringLiteral("spammer"), &why);
    REQUIRE_PEER(spammer, why);
    pal = IrssiPeer::start(server->port(), QStringLiteral("pal"), &why);
    REQUIRE_PEER(pal, why);
    ASSERT_TRUE(spammer->join(QStringLiteral("#room")));
    ASSERT_TRUE(pal->join(QStringLiteral("#room")));
    ASSERT_TRUE(connectAndJoin(loopbackProfile(server->port(), QStringLiteral("quor"), 9), QStringLiteral("#room"),
                               &connection));
    controller.setCurrentConnection(connection);
    drawer = std::make_unique<QuorDrawerController>(nullptr, &controller, QuorPreferences::sharedPreferences());
    drawer->showTab(QuorDrawerController::IgnoresTab);

    // A new entry starts with public lines only. The nick is typed into an empty field, and OK
    // takes it once there is one.
    drawer->addButtonAction();
    QuorNewIgnoreSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->acceptButton()->isEnabled());
    QTest::keyClicks(sheet->nickField(), QStringLiteral("spammer"));
    ASSERT_EQ(sheet->nickField()->text(), QStringLiteral("spammer"));
    ASSERT_TRUE(sheet->acceptButton()->isEnabled());
    QTest::mouseClick(sheet->acceptButton(), Qt::LeftButton);
    ASSERT_EQ(connection->ignoreManager()->numberOfIgnores(), 1);
    EXPECT_EQ(connection->ignoreManager()->ignores().first().nick(), QStringLiteral("spammer!*@*"));
    EXPECT_EQ(connection->ignoreManager()->ignores().first().types(), 0x2);
    spamThenMark(QStringLiteral("/msg #room "), QStringLiteral("public spam one"), QStringLiteral("pal marker one"));
    EXPECT_FALSE(shown(QStringLiteral("public spam one")));
    spamThenMark(QStringLiteral("/msg quor "), QStringLiteral("private word one"), QStringLiteral("pal marker two"));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("private word one")); }));

    // Edited in place: everything ignored, notices never.
    drawer->ignoresTable()->setCurrentItem(drawer->ignoresTable()->topLevelItem(0));
    drawer->editButtonAction();
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->modifyMode());
    sheet->allSwitch()->setChecked(true);
    sheet->allMsgAction();
    sheet->listPopUp()->setCurrentIndex(1);
    sheet->ignoreAction();
    sheet->typeSwitch(5)->setChecked(true); // notices
    sheet->acceptAction();
    const QList<QRIgnore> entries = connection->ignoreManager()->ignores();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().types(), 0x1FF);
    EXPECT_EQ(entries.first().dontTypes(), 0x20);
    spamThenMark(QStringLiteral("/msg quor "), QStringLiteral("private word two"), QStringLiteral("pal marker three"));
    spamThenMark(QStringLiteral("/notice quor "), QStringLiteral("notice word one"), QStringLiteral("pal marker four"));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("notice word one")); }));
    EXPECT_FALSE(shown(QStringLiteral("private word two")));
    EXPECT_TRUE(shown(QStringLiteral("pal marker four")));
}

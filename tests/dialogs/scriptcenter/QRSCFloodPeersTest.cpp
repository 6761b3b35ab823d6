// The events pane edits the handlers of channel messages while irssi floods the channel: the
// connection's thread runs the handlers of each line as the pane changes them (run under
// ThreadSanitizer in the tree `make tsan` builds, this is the check that nothing is shared
// unguarded), and every line runs exactly one of them.
#include "ConnectionHarness.h"
#include "IRCEngineServices.h"
#include "QRUserParser.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "RoomPeersFixture.h"
#include "QRSCEditorView.h"
#include "QRSCEvents.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"
#include "Paths.h"
#include "QREventManager.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <any>
#include <memory>

namespace {

class EventsPaneFloodPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        QDir().mkpath(Paths::appSupportDir());
        events()->clearAllEvents();
        // The interpreter runs the engine's events, as in the client.
        QRUserParser::registerWithEngine();
        // Three hundred lines at once are a flood: take them all.
        preferences = QuorPreferences::sharedPreferences();
        floodProtection = preferences->floodProtection();
        preferences->setFloodProtection(false);
        NotificationCenter::defaultCenter()->addObserver(&observer, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
                const QString text = (*message)->message();
                if (text == QStringLiteral("first saw it") || text == QStringLiteral("second saw it"))
                    ++handled;
            }
        });
        ASSERT_NE(joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"))), nullptr);
    }
    void TearDown() override
    {
        if (center) {
            QPointer<QRSCenterController> closing = center.data();
            closing->saveAllData();
            closing->close();
            QTRY_VERIFY(closing.isNull());
        }
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        events()->clearAllEvents();
        IRCEngineServices::setScriptEvents(nullptr);
        if (preferences)
            preferences->setFloodProtection(floodProtection);
        RoomPeersFixture::TearDown();
    }
    static QREventManager* events() { return QREventManager::sharedEventManager(); }
    QRSCEvents* pane() const { return qobject_cast<QRSCEvents*>(center->currentPane()); }

    QPointer<QRSCenterController> center;
    QuorPreferences* preferences = nullptr;
    bool floodProtection = true;
    QObject observer;
    int handled = 0;
};

TEST_F(EventsPaneFloodPeersTest, AHandlerEditedWhileIrssiFloodsTheChannelRunsOncePerLine)
{
    events()->addEventWithName(QStringLiteral("watch"), QStringLiteral("echo first saw it"), true, false,
                               QStringLiteral("OnChannelMessage"));
    events()->addEventWithName(QStringLiteral("other"), QStringLiteral("echo bye"), true, false, QStringLiteral("OnQuit"));
    center = QRSCenterController::sharedController();
    center->selectType(QRSCenterController::Events);
    QTreeWidgetItem* watch = pane()->eventRow(false, QStringLiteral("OnChannelMessage"))->child(0);
    QTreeWidgetItem* other = pane()->eventRow(false, QStringLiteral("OnQuit"))->child(0);

    constexpr int Lines = 300;
    irssi->type(QStringLiteral("/exec -o seq -f 'flood %g' 1 %1").arg(Lines));
    // The handler's code changes in the pane as fast as the window takes it (each change is
    // stored when the other row is chosen) until irssi's last line has been handled.
    int edits = 0;
    const bool allHandled = waitUntil([&] {
        center->outlineView()->setCurrentItem(watch);
        QRSCEditorView* code = center->currentPane()->codeView();
        code->selectAll();
        code->insertPlainText(edits % 2 ? QStringLiteral("echo first saw it") : QStringLiteral("echo second saw it"));
        center->outlineView()->setCurrentItem(other);
        ++edits;
        return handled >= Lines;
    }, 60000);
    ASSERT_TRUE(allHandled) << handled << " of " << Lines << " lines handled after " << edits << " edits";
    EXPECT_GT(edits, 2);
    // One more line after the flood: when its handler has run, every line before it has run
    // exactly once (the connection handles its lines in order).
    irssi->type(QStringLiteral("/msg #room the end"));
    ASSERT_TRUE(waitUntil([&] { return handled >= Lines + 1; }));
    EXPECT_EQ(handled, Lines + 1);
}

} // namespace

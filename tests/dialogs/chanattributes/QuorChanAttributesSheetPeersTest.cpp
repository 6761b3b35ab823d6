// The channel modes sheet on a real server (ngircd) with irssi in the channel: each switch, key,
// limit and list edit reaches irssi as its MODE, values that may not be sent send nothing, and
// losing operator status or the channel while the sheet is open acts at once.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCryptEngine.h"
#include "QRCryptManager.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"
#include "QuorChanAttributesSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class QuorChanAttributesSheetPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        channel = joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_TRUE(channel);
        ASSERT_TRUE(irssi->waitForLog(QStringLiteral("quorbot")));
        sheet = QuorChanAttributesSheet::openFor(&window, channel.get(), QuorChanAttributesSheet::ModesTab);
        ASSERT_TRUE(sheet);
    }
    void TearDown() override
    {
        delete sheet.data();
        RoomPeersFixture::TearDown();
    }

    // Whether irssi showed the mode change, as "mode/#room [<change>] by quorbot".
    bool irssiSaw(const QString& change) const
    {
        return irssi->waitForLog(QStringLiteral("mode/#room [%1] by quorbot").arg(change));
    }
    // The open editor of the masks list, once there is one.
    static QLineEdit* openEditor(QListWidget* masks)
    {
        QLineEdit* editor = nullptr;
        waitUntil([&] {
            editor = nullptr;
            for (QLineEdit* each : masks->viewport()->findChildren<QLineEdit*>())
                if (each->isVisible())
                    editor = each;
            return editor != nullptr;
        });
        return editor;
    }
    int modeLinesSeen() const { return int(irssi->windowLog(QStringLiteral("#room")).count(QStringLiteral("by quorbot"))); }
    bool modeControlsEnabled() const
    {
        for (int i = 0; i < QuorChanAttributesSheet::SwitchCount; ++i) {
            if (!sheet->modeSwitch(i)->isEnabled())
                return false;
        }
        return sheet->keySwitch()->isEnabled() && sheet->keyField()->isEnabled() && sheet->limitField()->isEnabled() &&
               sheet->addButton()->isEnabled();
    }
    bool modeControlsDisabled() const
    {
        for (int i = 0; i < QuorChanAttributesSheet::SwitchCount; ++i) {
            if (sheet->modeSwitch(i)->isEnabled())
                return false;
        }
        return !sheet->keySwitch()->isEnabled() && !sheet->keyField()->isEnabled() &&
               !sheet->limitField()->isEnabled() && !sheet->addButton()->isEnabled() &&
               !sheet->removeButton()->isEnabled();
    }
    void becomeOperator()
    {
        irssi->type(QStringLiteral("/op quorbot"));
        ASSERT_TRUE(waitUntil([&] { return modeControlsEnabled(); }));
    }

    QWidget window;
    IRCChannelPtr channel;
    QPointer<QuorChanAttributesSheet> sheet;
};

TEST_F(QuorChanAttributesSheetPeersTest, WithoutOperatorStatusOnlyTheEncryptionStaysUsable)
{
    EXPECT_TRUE(modeControlsDisabled());
    EXPECT_TRUE(sheet->engines()->isEnabled());
    // Giving and taking operator status shows at once.
    becomeOperator();
    irssi->type(QStringLiteral("/deop quorbot"));
    EXPECT_TRUE(waitUntil([&] { return modeControlsDisabled(); }));
    EXPECT_TRUE(sheet->engines()->isEnabled());
}

TEST_F(QuorChanAttributesSheetPeersTest, SwitchesKeyAndLimitSendTheirModesAndNothingElse)
{
    becomeOperator();
    // Switches: on and off.
    sheet->modeSwitch(QuorChanAttributesSheet::Invite)->click();
    EXPECT_TRUE(irssiSaw(QStringLiteral("+i")));
    EXPECT_TRUE(waitUntil([&] { return channel->inviteChannel(); }));
    sheet->modeSwitch(QuorChanAttributesSheet::Moderated)->click();
    EXPECT_TRUE(irssiSaw(QStringLiteral("+m")));
    sheet->modeSwitch(QuorChanAttributesSheet::Invite)->click();
    EXPECT_TRUE(irssiSaw(QStringLiteral("-i")));
    EXPECT_TRUE(waitUntil([&] { return !channel->inviteChannel(); }));
    EXPECT_TRUE(sheet->modeSwitch(QuorChanAttributesSheet::Moderated)->isChecked());

    // A key with a blank, or a line break that would start a second line, is refused.
    sheet->keySwitch()->click();
    const int before = modeLinesSeen();
    sheet->keyField()->setText(QStringLiteral("two words"));
    sheet->keyEditEnded();
    EXPECT_FALSE(sheet->note()->isHidden());
    sheet->keyField()->setText(QStringLiteral("ses\r\name"));
    sheet->keyEditEnded();
    EXPECT_TRUE(irssiSaw(QStringLiteral("+k sesame")));
    EXPECT_TRUE(waitUntil([&] { return channel->channelKey() == QStringLiteral("sesame"); }));
    // Unchanged: nothing more.
    sheet->keyEditEnded();
    // The limit: a whole number above 0, then taken off with 0.
    sheet->limitField()->setValue(25);
    sheet->limitEditEnded();
    EXPECT_TRUE(irssiSaw(QStringLiteral("+l 25")));
    EXPECT_TRUE(waitUntil([&] { return channel->maxUsers() == 25; }));
    sheet->limitEditEnded();
    EXPECT_EQ(modeLinesSeen(), before + 2);
    sheet->limitField()->setValue(0);
    sheet->limitEditEnded();
    EXPECT_TRUE(irssiSaw(QStringLiteral("-l")));
    // The key switch turned off takes the key away.
    sheet->keySwitch()->click();
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("mode/#room [-k")));
    EXPECT_TRUE(waitUntil([&] { return !channel->keyedChannel(); }));
    EXPECT_EQ(connection->status(), QRContext::stsR);
}

TEST_F(QuorChanAttributesSheetPeersTest, AMaskTypedInTheBanListIsBannedAndRemovedAgain)
{
    becomeOperator();
    sheet->selectTabAtIndex(QuorChanAttributesSheet::ListsTab);
    window.show();
    sheet->addAction();
    QListWidget* masks = sheet->masksView();
    ASSERT_EQ(masks->count(), 1);
    // Return on the untouched placeholder sends nothing, and the row stays in editing.
    QLineEdit* editor = openEditor(masks);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QuorChanAttributesSheet::Placeholder);
    QTest::keyClick(editor, Qt::Key_Return);
    editor = openEditor(masks);
    ASSERT_NE(editor, nullptr) << "the edit of the placeholder did not stay open";
    EXPECT_EQ(modeLinesSeen(), 0);
    ASSERT_EQ(masks->count(), 1);
    // Escape drops the row being added, and Add works again.
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return masks->count() == 0; }));
    sheet->addAction();
    ASSERT_EQ(masks->count(), 1);
    editor = openEditor(masks);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("*!*@bad.example"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(irssiSaw(QStringLiteral("+b *!*@bad.example")));
    EXPECT_EQ(modeLinesSeen(), 1);
    // The server's echo fills the list.
    ASSERT_TRUE(waitUntil([&] { return masks->count() == 1 && masks->item(0)->text() == QStringLiteral("*!*@bad.example"); }));
    sheet->addAction();
    masks->item(1)->setText(QStringLiteral("*!*@worse.example"));
    EXPECT_TRUE(irssiSaw(QStringLiteral("+b *!*@worse.example")));
    ASSERT_TRUE(waitUntil([&] { return masks->count() == 2; }));
    masks->setCurrentRow(0);
    sheet->removeAction();
    EXPECT_TRUE(irssiSaw(QStringLiteral("-b *!*@bad.example")));
    ASSERT_TRUE(waitUntil([&] { return masks->count() == 1; }));
    sheet->removeAllAction();
    EXPECT_TRUE(irssiSaw(QStringLiteral("-b *!*@worse.example")));
    EXPECT_TRUE(waitUntil([&] { return masks->count() == 0 && channel->banList().isEmpty(); }));
}

TEST_F(QuorChanAttributesSheetPeersTest, ClosingWithNothingChosenRemovesTheEngineAndItsStoredKeys)
{
    const QString engine = QRCryptManager::availableEngines().first();
    channel->setCryptEngine(QRCryptManager::sharedCryptManager().newCryptEngineWithName(engine, QStringLiteral("k1"), {}));
    delete sheet.data();
    sheet = QuorChanAttributesSheet::openFor(&window, channel.get(), QuorChanAttributesSheet::EncryptionTab);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->engines()->currentText(), engine);
    EXPECT_EQ(sheet->encryptKeyField()->text(), QStringLiteral("k1"));
    // A key switch turned off passes no key: with neither key the channel has no engine.
    sheet->encryptSwitch()->click();
    EXPECT_FALSE(sheet->encryptKeyField()->isEnabled());
    if (sheet->decryptSwitch()->isChecked())
        sheet->decryptSwitch()->click();
    EXPECT_FALSE(sheet->decryptKeyField()->isEnabled());
    sheet->closeSheetAction();
    EXPECT_EQ(channel->cryptEngine(), nullptr);
    EXPECT_FALSE(channel->container().contains(QStringLiteral("QRCryptEngineEncodingKey")));
    EXPECT_FALSE(channel->container().contains(QStringLiteral("QRCryptEngineName")));
}

// A key longer than Blowfish takes is refused: the sheet stays open and says why, and the channel
// keeps its engine; a key of 72 bytes is taken whole.
TEST_F(QuorChanAttributesSheetPeersTest, AKeyLongerThanTheCipherTakesIsRefusedWithANote)
{
    const std::shared_ptr<QRCryptEngine> engine =
        QRCryptManager::sharedCryptManager().newCryptEngineWithName(QStringLiteral("MIRCryption"), QStringLiteral("k1"), {});
    channel->setCryptEngine(engine);
    delete sheet.data();
    sheet = QuorChanAttributesSheet::openFor(&window, channel.get(), QuorChanAttributesSheet::EncryptionTab);
    ASSERT_TRUE(sheet);
    sheet->encryptKeyField()->setText(QString(73, u'k'));
    sheet->closeSheetAction();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->note()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->note()->text(), QStringLiteral("The key is 73 bytes long: a Blowfish key is at most 72 bytes"));
    EXPECT_EQ(channel->cryptEngine(), engine);

    sheet->encryptKeyField()->setText(QString(72, u'k'));
    sheet->closeSheetAction();
    EXPECT_FALSE(sheet && sheet->isVisible());
    ASSERT_TRUE(channel->cryptEngine());
    EXPECT_EQ(channel->cryptEngine()->encodingKey(), QString(72, u'k'));
}

TEST_F(QuorChanAttributesSheetPeersTest, ChoosingNothingRemovesTheEngine)
{
    const QString engine = QRCryptManager::availableEngines().first();
    channel->setCryptEngine(QRCryptManager::sharedCryptManager().newCryptEngineWithName(engine, QStringLiteral("k1"), {}));
    delete sheet.data();
    sheet = QuorChanAttributesSheet::openFor(&window, channel.get(), QuorChanAttributesSheet::EncryptionTab);
    ASSERT_TRUE(sheet);
    sheet->engines()->setCurrentIndex(0);
    sheet->choiceAlgoAct();
    EXPECT_FALSE(sheet->encryptSwitch()->isEnabled());
    EXPECT_FALSE(sheet->decryptSwitch()->isEnabled());
    sheet->closeSheetAction();
    EXPECT_EQ(channel->cryptEngine(), nullptr);
    EXPECT_FALSE(channel->container().contains(QStringLiteral("QRCryptEngineName")));
}

TEST_F(QuorChanAttributesSheetPeersTest, LeavingTheChannelClosesTheSheetAndSendsNothingMore)
{
    becomeOperator();
    connection->sendPART(QStringLiteral("#room"), QString());
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    if (sheet) {
        // Whatever is still clicked goes nowhere.
        const int before = modeLinesSeen();
        sheet->modeSwitch(QuorChanAttributesSheet::Secret)->click();
        sheet->closeSheetAction();
        EXPECT_EQ(modeLinesSeen(), before);
    }
}

} // namespace

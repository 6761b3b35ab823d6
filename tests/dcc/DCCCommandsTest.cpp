// The DCC commands typed in a session with a scripted server: the exact CTCP requests of
// DCC.RSEND and DCC.GET, the offer DCC.SEND writes, and the errors and warnings of bad input.
#include "CommandWireFixture.h"
#include "QRCommandServices.h"
#include "QRDCCChat.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRSharedFileManager.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "ScriptTestSupport.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The send panel and the file panel as the windows answer them: the test answers later, as a user
// who picks a file does.
class DCCPanelsStandIn : public FilePanelStandIn {
public:
    // Keeps the preset and the callback and returns without calling it, so the command ends while
    // the panel still counts as open. The test then plays the user by calling sendChosen itself.
    bool chooseDCCSendFile(const DCCSendChoice& preset,
                           std::function<void(const DCCSendChoice&, IRCConnection*)> chosen) override
    {
        sendPreset = preset;
        sendChosen = std::move(chosen);
        return true;
    }

    // Empty until a command asks for the panel, so a test can check that the panel was reached
    // before it reads the preset.
    std::optional<DCCSendChoice> sendPreset;
    // Stays callable after the first answer: one test answers twice through it, first with a good
    // file and then with a missing one.
    std::function<void(const DCCSendChoice&, IRCConnection*)> sendChosen;
};

class DCCCommandsTest : public CommandWireFixture {
protected:
    void SetUp() override
    {
        CommandWireFixture::SetUp();
        // Makes this fixture's controller the one that typed commands use, which is why the tests
        // can look for their transfers and chats in dcc.
        dcc.registerShared();
        QFile file(folder.filePath(QStringLiteral("my file.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exactly 12 bytes, the size that the expected RSEND and SEND lines end with. Changing
        // this text means changing those lines. The file is closed, and so flushed, when SetUp
        // returns.
        file.write("twelve bytes");
    }
    void TearDown() override
    {
        QRCommandServices::setShared(nullptr);
        // Transfers work on threads of their own, so they are ended before the base fixture takes
        // down the session they write to.
        dcc.closeAllAndWait();
        CommandWireFixture::TearDown();
    }
    // Compares whole lines, not parts of them, and gives up with false when the wait runs out.
    bool offered(const QByteArray& line)
    {
        return waitUntil([&] { return server.receivedLines().contains(line); });
    }
    QRDCCController dcc;
    QTemporaryDir folder;
};

TEST_F(DCCCommandsTest, RequestsGoOutAsPeersReadThem)
{
    const QString file = folder.filePath(QStringLiteral("my file.txt"));
    // The path goes unquoted although it has a space, because it is the last argument. On the wire
    // the folder is dropped and the space becomes an underscore: "my file.txt" is sent as
    // my_file.txt. With both -s and -t the verb gains TS, so RSEND becomes TSRSEND and GET becomes
    // TSGET.
    const struct {
        QString typed;
        QList<QByteArray> wire;
    } cases[] = {
        {QStringLiteral("/dcc.rsend bob ") + file, {"PRIVMSG bob :\x01" "DCC RSEND my_file.txt 12\x01"}},
        {QStringLiteral("/dcc.rsend -s -t bob ") + file, {"PRIVMSG bob :\x01" "DCC TSRSEND my_file.txt 12\x01"}},
        {QStringLiteral("/dcc.get bob /x/y/my_file.txt"), {"PRIVMSG bob :\x01" "DCC GET my_file.txt\x01"}},
        {QStringLiteral("/dcc.get -s -t bob a.txt 12"), {"PRIVMSG bob :\x01" "DCC TSGET a.txt 12\x01"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wireOf(c.typed, session), c.wire) << c.typed.toStdString();
    // The reverse send shared the file for bob alone.
    EXPECT_TRUE(QRSharedFileManager::defaultSFManager()->sharedFileWithName(QStringLiteral("my_file.txt"),
                                                                           QStringLiteral("bob!u@h"), 0));
    EXPECT_FALSE(QRSharedFileManager::defaultSFManager()->sharedFileWithName(QStringLiteral("my_file.txt"),
                                                                            QStringLiteral("ann!u@h"), 0));
}

TEST_F(DCCCommandsTest, ASendListensAndOffersTheFile)
{
    const QString file = folder.filePath(QStringLiteral("my file.txt"));
    wireOf(QStringLiteral("/dcc.send -a=127.0.0.1 -f=4000 bob ") + file, session);
    // The offer is written from the transfer's thread once it listens.
    const QByteArray offer("PRIVMSG bob :\x01" "DCC SEND my_file.txt 2130706433 4000 12\x01");
    EXPECT_TRUE(waitUntil([&] { return server.receivedLines().contains(offer); }))
        << server.received().toStdString();
    // An assertion rather than an expectation, since first() on an empty list is not allowed.
    ASSERT_EQ(dcc.transfers().size(), 1);
    EXPECT_TRUE(dcc.transfers().first()->isListen());
}

TEST_F(DCCCommandsTest, AChatListensAndOffersItselfPlainOrOverTls)
{
    // A chat offer has the word CHAT where a send has its file name, and no size at the end. With
    // -s only the verb changes, to SCHAT.
    const struct {
        const char* typed;
        QByteArray offer;
    } cases[] = {
        {"/dcc.chat -a=127.0.0.1 -f=4001 bob", "PRIVMSG bob :\x01" "DCC CHAT CHAT 2130706433 4001\x01"},
        {"/dcc.chat -s -a=127.0.0.1 -f=4002 bob", "PRIVMSG bob :\x01" "DCC SCHAT CHAT 2130706433 4002\x01"},
    };
    for (const auto& c : cases) {
        wireOf(QString::fromLatin1(c.typed), session);
        EXPECT_TRUE(waitUntil([&] { return server.receivedLines().contains(c.offer); }))
            << c.typed << ": " << server.received().toStdString();
    }
    // The first chat is still listening when the second starts, so both are counted.
    ASSERT_EQ(dcc.chats().size(), 2);
    for (const auto& chat : dcc.chats())
        EXPECT_TRUE(chat->isListen());
    // The last chat is the one from the -s row, so the order of the rows matters here.
    EXPECT_TRUE(dcc.chats().last()->usingSSL());
}

TEST_F(DCCCommandsTest, ASendWithoutAFileAsksTheSendPanelAndSendsWhatItAnswers)
{
    DCCPanelsStandIn panels;
    QRCommandServices::setShared(&panels);
    // Nothing may reach the server yet: there is no file to offer until the panel answers.
    EXPECT_TRUE(wireOf(QStringLiteral("/dcc.send -a=127.0.0.1 -f=4003 -s -b=2048 bob"), session).isEmpty());
    ASSERT_TRUE(panels.sendPreset);
    EXPECT_EQ(panels.sendPreset->nick, QStringLiteral("bob"));
    EXPECT_EQ(panels.sendPreset->connectionID, session->contextID());
    EXPECT_EQ(panels.sendPreset->bufferSize, 2048);
    EXPECT_TRUE(panels.sendPreset->useSSL);
    EXPECT_FALSE(panels.sendPreset->turbo);
    EXPECT_TRUE(panels.sendPreset->connectionRequired);
    // The transfer is made from the answer, not when the panel opens, so a user who cancels leaves
    // nothing behind.
    EXPECT_TRUE(dcc.transfers().isEmpty());

    // The user picks the file, another nick, turns SSL off and Fast Send on: the panel's answers
    // win over the switches they stand for, the others stay.
    QRCommandServices::DCCSendChoice choice = *panels.sendPreset;
    choice.file = folder.filePath(QStringLiteral("my file.txt"));
    choice.nick = QStringLiteral("ann");
    choice.useSSL = false;
    choice.turbo = true;
    choice.bufferSize = 512;
    // The offer takes ann and the T of TSEND from the answer, and has no S because SSL was turned
    // off. The address and port 4003 still come from the typed -a and -f.
    panels.sendChosen(choice, session);
    EXPECT_TRUE(offered("PRIVMSG ann :\x01" "DCC TSEND my_file.txt 2130706433 4003 12\x01")) << server.received().toStdString();
    ASSERT_EQ(dcc.transfers().size(), 1);
    EXPECT_FALSE(dcc.transfers().first()->usingSSL());
    EXPECT_EQ(dcc.transfers().first()->bufferSize(), 512);

    // A file that went away meanwhile is refused like a named one.
    choice.file = folder.filePath(QStringLiteral("gone.txt"));
    // The refusal is shown in the session and adds no transfer, so the count below stays at the
    // one from the first answer.
    panels.sendChosen(choice, session);
    EXPECT_TRUE(waitUntil([&] { return shown(session).join(u'\n').contains(QStringLiteral("I cannot open the file")); }))
        << shown(session).join(u'\n').toStdString();
    EXPECT_EQ(dcc.transfers().size(), 1);
}

TEST_F(DCCCommandsTest, AReceiveOrAReverseSendWithoutAFileAsksAFilePanel)
{
    DCCPanelsStandIn panels;
    QRCommandServices::setShared(&panels);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The preferences object is shared by the whole process, so the old folder is kept here and
    // put back at the end.
    const QString savedFolder = preferences->dccRecvFilePath();
    preferences->setDCCRecvFilePath(folder.path());

    // -G receives: a save panel in the receive folder names the file to write.
    EXPECT_TRUE(wireOf(QStringLiteral("/dcc.send -g=12 -a=127.0.0.1 -f=4004 bob"), session).isEmpty());
    // An unset kind also fails this comparison, so fileChosen is not called unless a panel was
    // really asked for.
    ASSERT_EQ(panels.fileKind, QRCommandServices::FilePanel::Save);
    EXPECT_EQ(panels.fileDirectory, QDir::cleanPath(folder.path()));
    panels.fileChosen(folder.filePath(QStringLiteral("incoming.txt")));
    ASSERT_TRUE(waitUntil([&] { return dcc.transfers().size() == 1; })) << shown(session).join(u'\n').toStdString();
    // The command is DCC.SEND, yet -g turns it round: the transfer is a receive and writes to the
    // path picked in the panel.
    EXPECT_FALSE(dcc.transfers().first()->usesForSend());
    EXPECT_EQ(dcc.transfers().first()->completePath(), folder.filePath(QStringLiteral("incoming.txt")));

    // DCC.RSEND: an open panel picks the file to offer.
    panels.fileKind.reset();
    // (The receive's own offer may still be on its way.)
    for (const QByteArray& line : wireOf(QStringLiteral("/dcc.rsend -s bob"), session))
        EXPECT_FALSE(line.contains("RSEND")) << line.toStdString();
    ASSERT_EQ(panels.fileKind, QRCommandServices::FilePanel::Open);
    panels.fileChosen(folder.filePath(QStringLiteral("my file.txt")));
    // Only -s was typed, so the verb is SRSEND, without the T that -t would add.
    EXPECT_TRUE(offered("PRIVMSG bob :\x01" "DCC SRSEND my_file.txt 12\x01")) << server.received().toStdString();
    preferences->setDCCRecvFilePath(savedFolder);
}

TEST_F(DCCCommandsTest, BadInputIsRefusedWithItsMessage)
{
    // The sendpanel rows go one step further each time: no parenthesis, no brace, then a complete
    // command that fails only because this test installs no panel to open.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"/dcc.send", "Missing nick"},
        {"/dcc.send -c -i=127.0.0.1 bob x", "-c requires -i and -p"},
        {"/dcc.recv bob", "Missing filename"},
        {"/dcc.recv bob f.txt -3", "The file size is not an positive number"},
        {"/dcc.get bob", "Missing filename"},
        {"/dcc.sendpanel", "Open parenthesis expected"},
        {"/dcc.sendpanel(bob)", "Open brace expected"},
        {"/dcc.sendpanel(bob) { echo }", "The DCC send panel is not available"},
        {"/dcc.chatpanel(bob) { echo }", "The DCC chat sheet is not available"},
        {"/dcc.chat", "Missing nick"},
    };
    // Every row must do two things: send nothing to the server and show its message, which may be
    // part of a longer line.
    for (const auto& c : cases) {
        EXPECT_TRUE(wireOf(QString::fromLatin1(c.typed), session).isEmpty()) << c.typed;
        EXPECT_TRUE(shown(session).join(u'\n').contains(QString::fromLatin1(c.shown)))
            << c.typed << ": " << shown(session).join(u'\n').toStdString();
    }
    // Checked once after all rows, so a refused command that still left a transfer behind would be
    // noticed.
    EXPECT_TRUE(dcc.transfers().isEmpty());
}

} // namespace

// HOST, CRYPTO and SHAREDFILE.ADD typed in a session: HOST asks the system's resolver, CRYPTO
// gives a channel an engine whose lines a mircryption client (pycryptodome's Blowfish) on ngircd
// decrypts, SHAREDFILE.ADD offers a file through the real shared-file manager; and the warnings
// of bad input.
#include "CommandWireFixture.h"
#include "ConnectionHarness.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "MircryptionPeer.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRCryptEngine.h"
#include "QRDCCController.h"
#include "QRSharedFileManager.h"
#include "QRUserParser.h"
#include "RequirePeer.h"
#include "TestWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives three user commands from typed text to their effect: a resolver answer in the window, a
// crypt engine on a channel, an entry in the shared-file manager. ServiceCommandsTest types a line
// with wireOf and then reads what the context has shown since, at once with shown, or with
// shownWhenThere when the answer comes later. The peer test uses a session against a running
// ngircd instead and judges each line by what a second client receives. The shared-file manager
// comes from a static accessor and is not made by the test, so entries added to it are taken out
// again.
class ServiceCommandsTest : public CommandWireFixture {
protected:
    // The base fixture comes up first and the controller registers after it. TearDown goes the
    // other way round, so the controller finishes while what the base set up is still there.
    void SetUp() override
    {
        CommandWireFixture::SetUp();
        dcc.registerShared();
    }
    // dcc is a member and is destroyed only after this method has run, so its work is ended here
    // by an explicit call before the base is taken down.
    void TearDown() override
    {
        dcc.closeAllAndWait();
        CommandWireFixture::TearDown();
    }
    // Waits until context has shown count lines since the last wireOf; those lines.
    QStringList shownWhenThere(const QRContext* context, qsizetype count)
    {
        QStringList lines;
        // Each poll stores its reading in lines, so when the wait runs out the caller gets the
        // short list and no failure: with count 3 and two lines shown, two come back. Callers that
        // index into the result must check its size first.
        waitUntil([&] {
            lines = shown(context);
            return lines.size() >= count;
        }, 15000);
        return lines;
    }
    QRDCCController dcc;
};

// Adds nothing to SessionFixture; it gives the test with real peers a suite name of its own,
// without the DCC controller above.
class ServiceCommandsPeersTest : public SessionFixture {};

} // namespace

TEST_F(ServiceCommandsTest, HostShowsWhatTheResolverAnswers)
{
    wireOf(QStringLiteral("/host localhost"), session);
    const QStringList lines = shownWhenThere(session, 3);
    // An assertion that ends the test, because at(0) to at(2) below need three lines.
    ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("DNS Lookup result for query \"localhost\""));
    // Only the start is compared, since the name given back for localhost depends on the machine's
    // resolver.
    EXPECT_TRUE(lines.at(1).startsWith(QLatin1String("Hostname: \""))) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("IP Address: \"127.0.0.1\""));

    wireOf(QStringLiteral("/host no-such-host.invalid"), session);
    // The .invalid domain is reserved and never resolves. Comparing the whole list also shows that
    // no heading or address line comes with the error.
    EXPECT_EQ(shownWhenThere(session, 1), QStringList{QStringLiteral("DNS Lookup error!!")});

    wireOf(QStringLiteral("/host"), session);
    // Read without waiting: the missing argument is reported before any lookup starts.
    EXPECT_EQ(shown(session), QStringList{warning(QStringLiteral("host"), QStringLiteral("Hostname missing"))});
}

TEST_F(ServiceCommandsTest, CryptoRefusesWhatWouldLeaveLinesInTheClear)
{
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"));
    ASSERT_TRUE(channel);
    const struct {
        QString typed;
        QString warning; // empty: no warning, and an engine that encrypts
    } cases[] = {
        {QStringLiteral("/crypto nosuch key"), QStringLiteral("Invalid crypt engine name")},
        {QStringLiteral("/crypto mircryption"), QStringLiteral("An encryption key is needed")},
        {QStringLiteral("/crypto MIRCryption secretkey"), {}},
        {QStringLiteral("/crypto aes128bits secretkey"), {}},
        {QStringLiteral("/crypto AES 256bits secretkey other"), {}},
    };
    for (const auto& c : cases) {
        // Each row starts without an engine. Otherwise a refused row would find the engine of the
        // row before it, and an accepted row could pass on one it did not set.
        channel->setCryptEngine(nullptr);
        wireOf(c.typed, channel.get());
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(shown(channel.get()).isEmpty()) << c.typed.toStdString();
            // Ends the test when no engine was set, as the next line dereferences it.
            ASSERT_TRUE(channel->cryptEngine()) << c.typed.toStdString();
            EXPECT_TRUE(channel->cryptEngine()->canEncrypt()) << c.typed.toStdString();
        } else {
            EXPECT_EQ(shown(channel.get()), QStringList{warning(QStringLiteral("crypto"), c.warning)}) << c.typed.toStdString();
            EXPECT_FALSE(channel->cryptEngine()) << c.typed.toStdString();
        }
    }
    // These two checks look at the engine left by the last row, which therefore has to stay last.
    // The engine name takes two words of "AES 256bits secretkey other", so "other" is the second
    // key, the one for decoding.
    EXPECT_EQ(channel->cryptEngine()->engineName(), QStringLiteral("AES 256bits"));
    EXPECT_EQ(channel->cryptEngine()->decodingKey(), QStringLiteral("other"));
    // Upper case here, lower case in the peer test: the word is taken in either, as "MIRCryption"
    // is above.
    wireOf(QStringLiteral("/crypto CLEAR"), channel.get());
    EXPECT_FALSE(channel->cryptEngine());

    // A connection window has no engine of its own to set.
    wireOf(QStringLiteral("/crypto mircryption secretkey"), session);
    EXPECT_EQ(shown(session), QStringList{warning(QStringLiteral("crypto"), QStringLiteral("This is not a channel, query or DCC Chat"))});
    EXPECT_FALSE(session->cryptEngine());
}

TEST_F(ServiceCommandsTest, SharedFileAddOffersTheFileUnderItsNameForTheMask)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("twelve bytes");
    // The bytes may sit in QFile's buffer until close, and the manager turns down an empty file,
    // so the file is closed before it is offered.
    file.close();
    QRSharedFileManager* shared = QRSharedFileManager::defaultSFManager();

    wireOf(QStringLiteral("/sharedfile.add -t=60 -n=shown.txt %1 bob!*@*").arg(path), session);
    EXPECT_TRUE(shown(session).isEmpty());
    // The requester is given as a full nick!user@host to be held against the mask bob!*@*. The
    // size 0 leaves the file's size out of the match.
    const std::optional<QRSharedFile> offered = shared->sharedFileWithName(QStringLiteral("shown.txt"), QStringLiteral("bob!u@h"), 0);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->filePath(), path);
    EXPECT_FALSE(shared->sharedFileWithName(QStringLiteral("shown.txt"), QStringLiteral("ann!u@h"), 0));

    // A bad timeout is told and passed over: the file is still offered, under its own name, to all.
    wireOf(QStringLiteral("/sharedfile.add -t=soon %1").arg(path), session);
    EXPECT_EQ(shown(session), QStringList{warning(QStringLiteral("sharedfile.add"), QStringLiteral("Invalid timeout, ignoring"))});
    EXPECT_TRUE(shared->sharedFileWithName(QStringLiteral("notes.txt"), QStringLiteral("ann!u@h"), 0));
    // The temporary folder goes away with this test but the manager does not, so the entries are
    // removed. Each goes by the mask it is held under, which is *!*@* for the one offered without
    // a mask.
    shared->removeSharedFileWithName(QStringLiteral("notes.txt"), QStringLiteral("*!*@*"), 0);
    shared->removeSharedFileWithName(QStringLiteral("shown.txt"), QStringLiteral("bob!*@*"), 0);

    const QString missing = folder.filePath(QStringLiteral("missing.txt"));
    // The last row names something that exists and can be opened as a folder, yet it gets the same
    // warning as a missing file.
    const struct {
        QString typed;
        QString warning;
    } refused[] = {
        {QStringLiteral("/sharedfile.add"), QStringLiteral("No filename specified")},
        {QStringLiteral("/sharedfile.add ") + missing, QStringLiteral("The file '%1' is not readable").arg(missing)},
        {QStringLiteral("/sharedfile.add ") + folder.path(), QStringLiteral("The file '%1' is not readable").arg(folder.path())},
    };
    for (const auto& c : refused) {
        wireOf(c.typed, session);
        EXPECT_EQ(shown(session), QStringList{warning(QStringLiteral("sharedfile.add"), c.warning)}) << c.typed.toStdString();
    }
}

TEST_F(ServiceCommandsPeersTest, CryptoEncryptsWhatAMircryptionClientDecrypts)
{
    QString why;
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    // The é is one QString character but two bytes in UTF-8, so the messages only decrypt if both
    // sides turn the key into the same bytes.
    const QString key = QStringLiteral("s\u00e9same-ouvre-toi");
    auto fishy = MircryptionPeer::start(server->port(), QStringLiteral("fishy"), key, &why);
    REQUIRE_PEER(fishy, why);
    // A channel message reaches those who are in the channel when it is sent, so the peer joins
    // before we say anything.
    ASSERT_TRUE(fishy->join(QStringLiteral("#c")));
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel =
        connectAndJoin(loopbackProfile(server->port(), QStringLiteral("quorbot")), QStringLiteral("#c"), &connection);
    ASSERT_TRUE(channel);
    QRUserParser* parser = QRUserParser::sharedUserParser();

    // The windows (the lock disc) read whether the channel encrypts when its modes change: CRYPTO
    // announces that, with the engine in place when it is read. The join's own mode replies are
    // in first: the answer to a MODE query of ours comes after them.
    QList<bool> lockShown;
    // Holds nothing itself: it is the identity under which the handler is registered and later
    // removed.
    QObject lockWatcher;
    NotificationCenter::defaultCenter()->addObserver(&lockWatcher, IRCChannel::ChannelModeDidChange, channel.get(),
                                                     [&](const Notification&) {
        lockShown.append(channel->cryptEngine() != nullptr);
    });
    ASSERT_EQ(connection->sendMODE(QStringLiteral("#c")), SendResult::Sent);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("Mode for the channel #c")); }))
        << recorder.lines(connection).join(u'\n').toStdString();
    // Entries up to here belong to the join. If there were three, mid(3) below would look only at
    // what CRYPTO caused.
    const qsizetype beforeCrypto = lockShown.size();

    // Finds a line from our nick either by its raw text or by its decrypted text, so the same
    // search serves the encrypted and the clear message. With several matches the last one is
    // kept.
    auto heardFromUs = [&](const QString& text) -> std::optional<MircryptionPeer::Heard> {
        std::optional<MircryptionPeer::Heard> found;
        waitUntil([&] {
            for (const MircryptionPeer::Heard& heard : fishy->heard()) {
                if (heard.from == QLatin1String("quorbot") && (heard.wire == text || (heard.plain && QString::fromUtf8(*heard.plain) == text)))
                    found = heard;
            }
            return found.has_value();
        }, 15000);
        return found;
    };

    parser->parseUserCommand(QStringLiteral("/crypto mircryption ") + key, channel.get());
    EXPECT_TRUE(waitUntil([&] { return lockShown.mid(beforeCrypto).contains(true); }));
    // Taken after the true has been seen, because a false left from the join would otherwise
    // satisfy the wait after the engine is cleared.
    const qsizetype beforeClear = lockShown.size();
    parser->parseUserCommand(QStringLiteral("gr\u00fc\u00dfe aus dem Kanal"), channel.get());
    const std::optional<MircryptionPeer::Heard> sealed = heardFromUs(QStringLiteral("gr\u00fc\u00dfe aus dem Kanal"));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->wire.startsWith(QLatin1String("+OK "))) << sealed->wire.toStdString();
    // "Kanal" is the plain ASCII part of the message, so the search does not depend on how the
    // umlauts are encoded.
    EXPECT_FALSE(sealed->wire.contains(QLatin1String("Kanal")));

    parser->parseUserCommand(QStringLiteral("/crypto clear"), channel.get());
    EXPECT_TRUE(waitUntil([&] { return lockShown.mid(beforeClear).contains(false); }));
    NotificationCenter::defaultCenter()->removeObserver(&lockWatcher);
    parser->parseUserCommand(QStringLiteral("in the clear again"), channel.get());
    const std::optional<MircryptionPeer::Heard> clear = heardFromUs(QStringLiteral("in the clear again"));
    ASSERT_TRUE(clear);
    // Equality with the raw line shows that neither the "+OK " prefix nor any encryption is left.
    EXPECT_EQ(clear->wire, QStringLiteral("in the clear again"));
}

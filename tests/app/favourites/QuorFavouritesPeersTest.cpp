// The favourites drawer in the real program under Xvfb, against ngircd, irssi and a client that
// encrypts the mircryption way: a favourite with a key joins a keyed channel from the drawer
// (Return on its row), a favourite that carries an encryption engine reads and writes that
// client's encrypted lines, and both write their settings back when the channel is left. The
// stored list is read with plistlib and plistutil; the one with the engine is written by
// plistlib. A screenshot of the drawer with the channels joined goes to the test output folder.
#include "MircryptionPeer.h"
#include "PythonTools.h"
#include "QRCryptManager.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "RequirePeer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

class QuorFavouritesPeersTest : public QuorPeersFixture {
protected:
    QString preferencesFile() const { return quor.homeDir() + QStringLiteral("/config/Quor/Preferences.plist"); }
    QString channelURL() const { return QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()); }

    // The favourites as each independent reader finds them in the stored preferences, as
    // {"name": {key: text}} (only text values).
    static QHash<QString, QVariantMap> storedFavourites(const PlistReader& reader, const QString& path)
    {
        QHash<QString, QVariantMap> out;
        const QJsonArray list = reader.dump(path)[QStringLiteral("v")]
                                    .toObject()[QStringLiteral("Channels")]
                                    .toObject()[QStringLiteral("v")]
                                    .toArray();
        for (const QJsonValue& item : list) {
            QVariantMap entry;
            const QJsonObject fields = item.toObject()[QStringLiteral("v")].toObject();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                entry.insert(it.key(), it.value().toObject()[QStringLiteral("v")].toVariant());
            out.insert(entry.value(QStringLiteral("ChannelName")).toString(), entry);
        }
        return out;
    }

    // The title of quor's main window: "Quor (#channel/host)" while it shows a channel.
    QString mainWindowTitle() const
    {
        for (const QString& id : quor.windows()) {
            const QString title = quor.xdotool({QStringLiteral("getwindowname"), id}).trimmed();
            if (title.startsWith(QLatin1String("Quor")))
                return title;
        }
        return {};
    }

    // Waits until the main window shows channel. The window switches channels on the main thread
    // as it hears of a join or a part, in the same notification the drawer hears it: once the
    // title has changed, the drawer has given a joined channel its favourite's settings, or stored
    // a parted one's.
    bool showsChannel(const QString& channel) const
    {
        const QString prefix = QStringLiteral("Quor (%1/").arg(channel);
        return waitUntil([&] { return mainWindowTitle().startsWith(prefix); }, 20000);
    }

    // Clicks into the free part of the drawer's list (again, should the click be lost) until the
    // list has the keyboard, then Home and Return: the first favourite is joined.
    void joinFirstFavourite() const
    {
        std::optional<ShownItems> list;
        ASSERT_TRUE(waitUntil([&] {
            list = quor.itemView(QStringLiteral("QRDrawerTable"));
            return list && !list->rows.isEmpty();
        }, 15000)) << "the drawer shows no favourites";
        ASSERT_TRUE(quor.clickUntil(QPoint(list->viewport.center().x(), list->viewport.bottom() - 10), [&] {
            const std::optional<ShownWidget> table = quor.widget(QStringLiteral("QRDrawerTable"));
            return table && table->focused;
        })) << "the drawer's list did not take the keyboard";
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("Home")));
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    }
};

} // namespace

TEST_F(QuorFavouritesPeersTest, AFavouriteWithAKeyJoinsAKeyedChannelFromTheDrawer)
{
    ASSERT_TRUE(irssi->join(QStringLiteral("#keyed")));
    irssi->type(QStringLiteral("/mode #keyed +k sesame"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("+k sesame")));
    ASSERT_TRUE(quor.writePreferences(
        {{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
         {QStringLiteral("ShowFavorites"), true},
         {QStringLiteral("Channels"),
          QVariantList{QVariantMap{{QStringLiteral("ChannelName"), QStringLiteral("#keyed")},
                                   {QStringLiteral("ChannelDescription"), QStringLiteral("needs its key")},
                                   {QStringLiteral("ChannelKey"), QStringLiteral("sesame")}}}}}));
    QString why;
    ASSERT_TRUE(quor.start({channelURL()}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    // The drawer is clicked once the main window is up and shows the channel it joined.
    ASSERT_TRUE(showsChannel(QStringLiteral("#quor"))) << mainWindowTitle().toStdString();

    joinFirstFavourite();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#keyed")).contains(QStringLiteral("-!- quor [")); },
                          20000))
        << irssi->windowLog(QStringLiteral("#keyed")).toStdString() << quor.output().toStdString();
    irssi->type(QStringLiteral("/msg #keyed the drawer let you in"));
    EXPECT_TRUE(shows(QStringLiteral("#keyed"), QStringLiteral("the drawer let you in")));
    quor.screenshot(QStringLiteral("favourites-drawer-keyed"));

    // Leaving writes the channel's settings back: the key stays with the favourite.
    ASSERT_TRUE(quor.type(QStringLiteral("/part #keyed")));
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#keyed")).contains(QStringLiteral("-!- quor [")) &&
                                       irssi->windowLog(QStringLiteral("#keyed")).contains(QStringLiteral("has left")); },
                          20000))
        << irssi->windowLog(QStringLiteral("#keyed")).toStdString();
    ASSERT_TRUE(showsChannel(QStringLiteral("#quor"))) << mainWindowTitle().toStdString();
    for (const PlistReader& reader : plistReaders()) {
        const QHash<QString, QVariantMap> favourites = storedFavourites(reader, preferencesFile());
        ASSERT_EQ(favourites.size(), 1) << reader.name;
        EXPECT_EQ(favourites.value(QStringLiteral("#keyed")).value(QStringLiteral("ChannelKey")).toString(),
                  QStringLiteral("sesame"))
            << reader.name;
        EXPECT_EQ(favourites.value(QStringLiteral("#keyed")).value(QStringLiteral("ChannelDescription")).toString(),
                  QStringLiteral("needs its key"))
            << reader.name;
    }
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorFavouritesPeersTest, AFavouriteWithAnEncryptionKeyReadsAndWritesThePeersEncryptedLines)
{
    const QString key = QStringLiteral("drawer s\u00e9same key");
    QString why;
    auto fishy = MircryptionPeer::start(server->port(), QStringLiteral("fishy"), key, &why);
    REQUIRE_PEER(fishy, why);
    ASSERT_TRUE(fishy->join(QStringLiteral("#secret"))) << fishy->lastError().toStdString();
    ASSERT_TRUE(irssi->join(QStringLiteral("#secret")));

    // The preferences written by plistlib, with the key in its protected stored form.
    const std::optional<QString> storedKey = QRCryptManager::sharedCryptManager().cryptString(key, true);
    ASSERT_TRUE(storedKey);
    QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
    runPython(QStringLiteral("import plistlib, sys\n"
                             "plistlib.dump({'DefaultNickname': 'quor', 'ShowFavorites': True, 'EnableLogs': True,\n"
                             "  'ChannelLog': True, 'LogsPath': sys.argv[3],\n"
                             "  'Channels': [{'ChannelName': '#secret', 'ChannelDescription': 'encrypted',\n"
                             "                'QRCryptEngineName': 'MIRCryption', 'QRCryptEngineEncodingKey': sys.argv[2]}]},\n"
                             "  open(sys.argv[1], 'wb'))\n"),
              {preferencesFile(), *storedKey, quor.logsDir()});
    ASSERT_TRUE(QFile::setPermissions(preferencesFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                             | QFile::ReadOther));
    ASSERT_TRUE(quor.start({channelURL()}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    ASSERT_TRUE(showsChannel(QStringLiteral("#quor"))) << mainWindowTitle().toStdString();

    joinFirstFavourite();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#secret")).contains(QStringLiteral("-!- quor [")); },
                          20000))
        << quor.output().toStdString();
    ASSERT_TRUE(showsChannel(QStringLiteral("#secret"))) << mainWindowTitle().toStdString();

    // What quor says there leaves encrypted, and the peer reads it with the same key. The peer
    // speaks only after that: the channel gets its engine on the main thread, and a line that
    // reaches the connection thread before then is not decrypted.
    ASSERT_TRUE(quor.type(QStringLiteral("sealed reply")));
    ASSERT_TRUE(waitUntil([&] {
        for (const MircryptionPeer::Heard& heard : fishy->heard()) {
            if (heard.from == QLatin1String("quor") && heard.plain == QByteArray("sealed reply"))
                return heard.wire.startsWith(QLatin1String("+OK "));
        }
        return false;
    }, 20000));
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#secret")).contains(QStringLiteral("sealed reply")));

    ASSERT_TRUE(fishy->sayECB(QStringLiteral("#secret"), QStringLiteral("only keyholders read this")));
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("only keyholders read this")); },
                          20000))
        << quor.output().toStdString();
    EXPECT_TRUE(shows(QStringLiteral("#secret"), QStringLiteral("only keyholders read this")));
    quor.screenshot(QStringLiteral("favourites-drawer-encrypted"));

    // Leaving keeps the engine's name and key with the favourite, as both readers find it.
    ASSERT_TRUE(quor.type(QStringLiteral("/part #secret")));
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#secret")).contains(QStringLiteral("has left")); },
                          20000));
    ASSERT_TRUE(showsChannel(QStringLiteral("#quor"))) << mainWindowTitle().toStdString();
    for (const PlistReader& reader : plistReaders()) {
        const QVariantMap secret = storedFavourites(reader, preferencesFile()).value(QStringLiteral("#secret"));
        EXPECT_EQ(secret.value(QStringLiteral("QRCryptEngineName")).toString(), QStringLiteral("MIRCryption")) << reader.name;
        EXPECT_EQ(QRCryptManager::sharedCryptManager().cryptString(
                      secret.value(QStringLiteral("QRCryptEngineEncodingKey")).toString(), false),
                  key)
            << reader.name;
        EXPECT_EQ(secret.value(QStringLiteral("ChannelDescription")).toString(), QStringLiteral("encrypted")) << reader.name;
    }
    // What protects the key is the file's mode: written by Quor, the settings are readable by the
    // user only, though the file it replaced was readable by all. The key is not there as typed.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(preferencesFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(readFile(preferencesFile()).contains(key.toUtf8()));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

// The drawer's rules without its views: the order of its lists, the header-click rule, the
// ignore-kind words, the count lines, and the settings a favourite carries to its channel and
// back (the encryption engine and keys, the sort order, the channel key).
#include "IRCChannel.h"
#include "QRContext.h"
#include "QRCryptManager.h"
#include "favourites/QRFavoriteChannels.h"
#include "favourites/QRFavoritesSorting.h"
#include "favourites/QRFavoritesTexts.h"

#include <gtest/gtest.h>

namespace fav = QRFavoriteChannels;
namespace sorting = QRFavoritesSorting;

namespace {

QVariantMap favourite(const QString& name)
{
    return {{fav::ChannelName, name}, {fav::ChannelDescription, QString()}};
}

QStringList names(const QList<QVariantMap>& list)
{
    QStringList out;
    for (const QVariantMap& entry : list)
        out.append(entry.value(fav::ChannelName).toString());
    return out;
}

QString stored(const QString& key)
{
    return *QRCryptManager::sharedCryptManager().cryptString(key, true);
}

} // namespace

TEST(QRFavoritesSortingTest, StateSortsTrueFirstWhenAscendingAndTiesAlwaysByNameAscending)
{
    const QStringList joined{QStringLiteral("#b"), QStringLiteral("#D")};
    const auto isJoined = [&](const QVariantMap& entry) { return joined.contains(entry.value(fav::ChannelName).toString()); };
    struct Case {
        bool ascending;
        QStringList expected;
    };
    for (const Case& c : {Case{true, {"#b", "#D", "#a", "#c"}}, Case{false, {"#a", "#c", "#b", "#D"}}}) {
        QList<QVariantMap> list{favourite("#D"), favourite("#c"), favourite("#b"), favourite("#a")};
        sorting::sortByState(list, isJoined, fav::ChannelName, c.ascending);
        EXPECT_EQ(names(list), c.expected) << "ascending " << c.ascending;
    }
}

TEST(QRFavoritesSortingTest, NamesSortIgnoringCaseAndReverseWhenDescending)
{
    QList<QVariantMap> list{favourite("#beta"), favourite("#Alpha"), favourite("#gamma")};
    sorting::sortByName(list, fav::ChannelName, true);
    EXPECT_EQ(names(list), QStringList({"#Alpha", "#beta", "#gamma"}));
    sorting::sortByName(list, fav::ChannelName, false);
    EXPECT_EQ(names(list), QStringList({"#gamma", "#beta", "#Alpha"}));
}

TEST(QRFavoritesSortingTest, AHeaderClickReversesTheHighlightedColumnAndKeepsTheDirectionForAnother)
{
    struct Case {
        QVariantMap settings;
        QString clicked;
        QString column;
        bool ascending;
    };
    const QString name = fav::ChannelName;
    const QString status = QStringLiteral("Status");
    const Case cases[] = {
        {{}, name, name, false}, // nothing stored: the first column is the highlighted one
        {{{sorting::OrderedColumn, name}, {sorting::AscendingOrder, false}}, name, name, true},
        {{{sorting::OrderedColumn, name}, {sorting::AscendingOrder, false}}, status, status, false},
        {{{sorting::OrderedColumn, QString()}, {sorting::AscendingOrder, true}}, status, status, true},
    };
    for (const Case& c : cases) {
        const QVariantMap after = sorting::settingsAfterHeaderClick(c.settings, c.clicked, name);
        EXPECT_EQ(after.value(sorting::OrderedColumn).toString(), c.column);
        EXPECT_EQ(after.value(sorting::AscendingOrder).toBool(), c.ascending) << c.clicked.toStdString();
    }
}

TEST(QRFavoritesTextsTest, IgnoreKindsReadAsTheirWordsWithExceptionsInBrackets)
{
    struct Case {
        int types;
        int dontTypes;
        const char* text;
    };
    const Case cases[] = {
        {0x1FF, 0, "ALL"},
        {0, 0x1FF, "[ALL]"},
        {0x1, 0x20, "MSGS,[NOTICES]"},
        {0x3, 0x2, "MSGS"},                  // a kind both ignored and excepted is left out
        {0x1FF, 0x1, "ALL"},                 // every kind ignored, not every kind excepted
        {0x1FF, 0x1FF, ""},
        {0x1FE, 0x1, "[MSGS],PUBLIC,WALLS,WALLOPS,INVITES,NOTICES,NOTES,CTCPS,CRAP"},
        {0x180, 0, "CTCPS,CRAP"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRFavoritesTexts::ignoreTypesText(c.types, c.dontTypes), QString::fromLatin1(c.text))
            << std::hex << c.types << " " << c.dontTypes;
}

TEST(QRFavoritesTextsTest, CountLinesNameWhatIsThere)
{
    EXPECT_EQ(QRFavoritesTexts::notifiesSubtitle(4, 1), QStringLiteral("4 notifies, 1 user is on"));
    EXPECT_EQ(QRFavoritesTexts::notifiesSubtitle(4, 2), QStringLiteral("4 notifies, 2 users are on"));
    EXPECT_EQ(QRFavoritesTexts::channelsSubtitle(3, 0), QStringLiteral("3 channels, no joined channels"));
    EXPECT_EQ(QRFavoritesTexts::channelsSubtitle(3, 2), QStringLiteral("3 channels, 2 joined"));
    EXPECT_EQ(QRFavoritesTexts::connectionsSubtitle(2, 0), QStringLiteral("2 connections, no active connections"));
    EXPECT_EQ(QRFavoritesTexts::ignoresSubtitle(false, 0), QString());
    EXPECT_EQ(QRFavoritesTexts::ignoresSubtitle(true, 0), QStringLiteral("No ignores"));
    // One of a kind is named in the singular.
    const struct {
        QString text;
        const char* expected;
    } ones[] = {
        {QRFavoritesTexts::connectionsSubtitle(1, 0), "1 connection, no active connections"},
        {QRFavoritesTexts::connectionsSubtitle(1, 1), "1 connection, 1 active"},
        {QRFavoritesTexts::channelsSubtitle(1, 2), "1 channel, 2 joined"},
        {QRFavoritesTexts::notifiesSubtitle(1, 0), "1 notify, 0 users are on"},
        {QRFavoritesTexts::ignoresSubtitle(true, 1), "1 ignore"},
        {QRFavoritesTexts::actionsSubtitle(1), "1 action"},
        {QRFavoritesTexts::actionsSubtitle(2), "2 actions"},
    };
    for (const auto& c : ones)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
}

TEST(QRFavoriteChannelsTest, AFavouriteGivesItsChannelTheEngineItsSortOrderAndFindsItIgnoringCase)
{
    QVariantMap entry = favourite(QStringLiteral("#Secret"));
    entry.insert(QRCryptEngineName, QStringLiteral("MIRCryption"));
    entry.insert(QRCryptEngineEncodingKey, stored(QStringLiteral("out-key")));
    entry.insert(QRCryptEngineDecodingKey, stored(QStringLiteral("in-key")));
    entry.insert(fav::ChannelOrderedColumn, QStringLiteral("Status"));
    entry.insert(fav::ChannelAscendingOrder, false);
    const QList<QVariantMap> list{favourite(QStringLiteral("#other")), entry};
    ASSERT_EQ(fav::indexOfChannelNamed(list, QStringLiteral("#secret")), 1);

    const IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#secret"));
    ASSERT_TRUE(fav::applyToChannel(entry, *channel));
    ASSERT_TRUE(channel->cryptEngine());
    EXPECT_EQ(channel->cryptEngine()->engineName(), QStringLiteral("MIRCryption"));
    EXPECT_EQ(channel->cryptEngine()->encodingKey(), QStringLiteral("out-key"));
    EXPECT_EQ(channel->cryptEngine()->decodingKey(), QStringLiteral("in-key"));
    EXPECT_EQ(channel->containerValue(fav::ChannelOrderedColumn).toString(), QStringLiteral("Status"));
    EXPECT_FALSE(channel->containerValue(fav::ChannelAscendingOrder).toBool());
}

TEST(QRFavoriteChannelsTest, KeysThatDoNotDecryptGiveNoEngine)
{
    QVariantMap entry = favourite(QStringLiteral("#x"));
    entry.insert(QRCryptEngineName, QStringLiteral("MIRCryption"));
    entry.insert(QRCryptEngineEncodingKey, QStringLiteral("not a protected key"));
    const IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#x"));
    EXPECT_FALSE(fav::applyToChannel(entry, *channel));
    EXPECT_FALSE(channel->cryptEngine());
}

TEST(QRFavoriteChannelsTest, LeavingWritesTheChannelsSettingsBackAndMovesTheFavouriteToTheEnd)
{
    QVariantMap secret = favourite(QStringLiteral("#secret"));
    secret.insert(QRCryptEngineName, QStringLiteral("MIRCryption"));
    secret.insert(QRCryptEngineEncodingKey, stored(QStringLiteral("old-out")));
    secret.insert(QRCryptEngineDecodingKey, stored(QStringLiteral("old-in")));
    const IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#SECRET"));
    ASSERT_TRUE(fav::applyToChannel(secret, *channel));

    // While in the channel the user gives it one key for both directions.
    channel->setCryptEngine(
        QRCryptManager::sharedCryptManager().newCryptEngineWithName(QStringLiteral("MIRCryption"), QStringLiteral("both"), {}));
    channel->setContainerValue(fav::ChannelOrderedColumn, QStringLiteral("Users"));
    QList<QVariantMap> list{secret, favourite(QStringLiteral("#a")), favourite(QStringLiteral("#b"))};
    ASSERT_TRUE(fav::storeSettingsOfChannel(list, *channel, QStringLiteral("sesame")));
    EXPECT_EQ(names(list), QStringList({"#a", "#b", "#secret"}));
    const QVariantMap back = list.last();
    EXPECT_EQ(back.value(fav::ChannelOrderedColumn).toString(), QStringLiteral("Users"));
    EXPECT_EQ(back.value(fav::ChannelKey).toString(), QStringLiteral("sesame"));
    EXPECT_EQ(QRCryptManager::sharedCryptManager().cryptString(back.value(QRCryptEngineEncodingKey).toString(), false),
              QStringLiteral("both"));
    // The earlier engine's decoding key must not survive beside the new single key.
    EXPECT_FALSE(back.contains(QRCryptEngineDecodingKey));

    // Back in again: the engine made from the favourite decrypts with the same key.
    const IRCChannelPtr again = IRCChannel::channelWithName(QStringLiteral("#secret"));
    ASSERT_TRUE(fav::applyToChannel(back, *again));
    EXPECT_EQ(again->cryptEngine()->decodingKey(), QStringLiteral("both"));

    // Without an engine when it goes, the favourite keeps no crypt keys.
    again->setCryptEngine(nullptr);
    ASSERT_TRUE(fav::storeSettingsOfChannel(list, *again, QString()));
    for (const QString& key : {QRCryptEngineName, QRCryptEngineEncodingKey, QRCryptEngineDecodingKey})
        EXPECT_FALSE(list.last().contains(key)) << key.toStdString();
    EXPECT_EQ(list.last().value(fav::ChannelKey).toString(), QStringLiteral("sesame"));

    EXPECT_FALSE(fav::storeSettingsOfChannel(list, *IRCChannel::channelWithName(QStringLiteral("#none")), QString()));
    EXPECT_EQ(names(list), QStringList({"#a", "#b", "#secret"}));
}

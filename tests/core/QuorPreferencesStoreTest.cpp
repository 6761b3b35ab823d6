// The preference model and its file: the defaults of every key, the stored forms as python3's
// plistlib and libplist's plistutil see them, values surviving a restart, files written by
// plistlib, and damaged values and files.
#include "QuorPreferencesTestFixture.h"

#include <QFontDatabase>
#include <QJsonArray>
#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

// Every key of the preference store, with the two addresses of outside services that are ours.
const QStringList kAllKeys = {
    "AppleDockIconEnabled", "HideChanList", "HideToolbar", "MinimizeMainWindow", "ShowFavorites",
    "OpenChannelsBar", "BounceDockIconOnPrivmsg", "FilterColors", "FilterBold", "FilterItalic",
    "FilterReverse", "FilterUnderline", "ServerMessagePrefix", "UseServerMessagePrefix",
    "TimeFormat", "UseTimeStamp", "UseEmoticons", "EmoticonsFileName", "ShowMOTD", "ShowPing",
    "ShowUserAddress", "AutoJoinInvite", "AutoOpenQueryWindow", "AutoRejoinOnKick", "Reconnect",
    "DefaultQuitMessage", "DefaultAwayMessage", "DefaultLeaveMessage", "ShowPrivateMsgsInConsole",
    "ShowNoticeMsgsInConsole", "ShowUNoticeMsgsInConsole", "ShowCTCPMsgsInConsole",
    "ShowDCCMsgsInConsole", "ShowWallopMsgsInConsole", "ShowServerMsgsInConsole",
    "ShowNotifyMsgsInConsole", "ShowJoinMessage", "ShowKickMessage", "ShowLeaveMessage",
    "ShowModeMessage", "ShowNickMessage", "ShowNotifyMessage", "ShowQuitMessage",
    "DataQueueTimeout", "FloodProtection", "FloodWarning", "FloodRate", "FloodAfter",
    "GlobalTextEncoding", "IgnoreCTCPRequests", "IgnoreCTCPSound", "IgnoreDCCRequests",
    "AutoAcceptDCCChat", "AutoAcceptDCCRecv", "AutoAcceptDCCAudioChat", "OpenDCCVisor",
    "DCCRecvFilePath", "DCCOpenReceivedFile", "DCCMinPortNumber", "DCCMaxPortNumber",
    "DCCBufferSize", "DCCAutoReceiveOperation", "DCCManuallyReceiveOperation", "DCCFakeAddress",
    "DCCLocalAddress", "DCCAutoConfLocalAddress", "DCCAcceptTimeout", "DCCFileTypesEnabled",
    "DCCFileTypes", "ChannelViewLines", "HistoryLines", "ChannelViewFont", "LineViewFont",
    "EnableLogs", "LogsPath", "DailyLog", "AppendLog", "ChannelLog", "QueryLog", "ConnectionLog",
    "DCCChatLog", "Channels", "Connections", "FavoritesChannelsSettings",
    "FavoritesConnectionsSettings", "NotifiesTableSettings", "IgnoresTableSettings",
    "ActionsTableSettings", "UsersTableSettings", "RecentChannels", "RecentNicks", "SystemColors",
    "IRCColors", "WindowTransparency", "DefaultNickname", "DefaultAlternateNickname",
    "DefaultUsername", "DefaultRealname", "IndentWidth", "EnableSounds", "SoundVolume",
    "AntiSpamOnPrivmsg", "AntiSpamOnNotice", "SilentAntiSpam", "EnableIdent", "OpenAudioChatGUI",
    "IdentUser", "EnableLagMeter", "LagMeterTimeout", "WhoRequestOnJoin"};
// These two keys come on top of the 110 above, so the registered defaults must hold 112 keys.
const QStringList kServiceKeys = {"ExternalAddressBaseURL", "UpdateCheckBaseURL"};
// Written when they change, not by synchronize().
const QStringList kNotSynchronizedKeys = {"Channels", "Connections", "DefaultNickname",
                                          "DefaultAlternateNickname", "DefaultUsername",
                                          "DefaultRealname", "DCCFakeAddress"};

// One line of the table of defaults. The expected value and the result of the getter are both held
// as QVariant, so bools, numbers and texts can share one table and one loop.
struct Row {
    const char* getter;
    std::function<QVariant(const QuorPreferences&)> read;
    QVariant expected;
};
// The getter is used twice, as a call and, through #getter, as the name shown when a row fails.
// Writing the expected value in the getter's own type, such as 0.5f or 180u, keeps the comparison
// free of conversions.
#define ROW(getter, expected) \
    Row{#getter, [](const QuorPreferences& p) { return QVariant::fromValue(p.getter()); }, QVariant::fromValue(expected)}

std::vector<Row> defaultRows()
{
    // Four defaults depend on who runs the test, so they are built from the login name here. For
    // the login "bob" the nickname, user name and ident user are "bob", and the alternate nickname
    // is "[bob]".
    const QString login = QuorPreferences::loginName();
    const QString linuxText = QStringLiteral("Quor - Linux");
    return {
        ROW(hideChanList, false), ROW(hideToolbar, false), ROW(minimizeMainWindow, false),
        ROW(showFavorites, true), ROW(openChannelsBar, false), ROW(bounceDockOnPrivmsg, true),
        ROW(filterColors, false), ROW(filterBold, false), ROW(filterItalic, false),
        ROW(filterReverse, false), ROW(filterUnderline, false),
        ROW(serverMessagePrefix, QStringLiteral("***")), ROW(useServerMessagePrefix, true),
        ROW(timeFormat, QStringLiteral("%H:%M")), ROW(useTimeStamp, true),
        ROW(emoticonsAreEnabled, true), ROW(emoticonsFileName, QStringLiteral("iChat")),
        ROW(showMOTD, true), ROW(showPing, true), ROW(showUserAddress, true),
        ROW(autoJoinInvite, false), ROW(autoOpenQueryWindow, false), ROW(autoRejoinOnKick, false),
        ROW(reconnectOnDisconnect, true), ROW(defaultQuitMessage, linuxText),
        ROW(defaultAwayMessage, linuxText), ROW(defaultLeaveMessage, linuxText),
        ROW(privateMsgsInConsole, false), ROW(noticeMsgsInConsole, true),
        ROW(unoticeMsgsInConsole, true), ROW(ctcpMsgsInConsole, false),
        ROW(dccMsgsInConsole, false), ROW(wallopMsgsInConsole, true),
        ROW(serverMsgsInConsole, true), ROW(notifyMsgsInConsole, false),
        ROW(showJoinMessage, true), ROW(showKickMessage, true), ROW(showLeaveMessage, true),
        ROW(showModeMessage, true), ROW(showNickMessage, true), ROW(showNotifyMessage, true),
        ROW(showQuitMessage, true), ROW(dataQueueTimeout, 0.5f), ROW(floodProtection, true),
        ROW(floodWarning, true), ROW(floodRate, 3), ROW(floodAfter, 15), ROW(textEncoding, 4u),
        ROW(ignoreCTCPRequests, false), ROW(ignoreCTCPSound, false),
        ROW(ignoreDCCRequests, false), ROW(autoAcceptDCCChat, false),
        ROW(autoAcceptDCCRecv, false), ROW(autoAcceptDCCAudioChat, false),
        ROW(openDCCVisor, false), ROW(dccRecvFilePath, QStringLiteral("~/Documents")),
        // Received files are never opened unless the user turns it on.
        ROW(dccOpenReceivedFile, false), ROW(dccMinPortNumber, 1024),
        ROW(dccMaxPortNumber, 65535), ROW(dccBufferSize, 4096), ROW(dccAutoReceiveOperation, 0),
        ROW(dccManuallyReceiveOperation, 2), ROW(dccFakeAddress, QString()),
        ROW(dccLocalAddress, QStringLiteral("0.0.0.0")), ROW(dccAutoConfLocalAddress, true),
        ROW(dccAcceptTimeout, 180u), ROW(dccFileTypesEnabled, true),
        ROW(channelViewLines, 5000), ROW(historyLines, 10), ROW(enableLogs, false),
        ROW(logsPath, QStringLiteral("~/Documents/")), ROW(dailyLog, false),
        ROW(appendLog, true), ROW(channelLog, true), ROW(queryLog, true),
        ROW(connectionLog, false), ROW(dccChatLog, false),
        ROW(windowTransparency, 1.0f), ROW(defaultNickname, login),
        ROW(defaultAlternateNickname, QStringLiteral("[%1]").arg(login)),
        ROW(defaultUsername, login), ROW(defaultRealname, QStringLiteral("Quor User")),
        ROW(indentWidth, 0), ROW(enableSounds, true), ROW(soundVolume, 1.0f),
        ROW(antiSpamOnPrivmsg, false), ROW(antiSpamOnNotice, false), ROW(silentAntiSpam, false),
        ROW(enableIdent, false), ROW(openAudioChatGUI, true), ROW(identUser, login),
        ROW(lagMeterEnabled, true), ROW(lagMeterTimeout, 10), ROW(whoRequestOnJoin, true),
        ROW(externalAddressBaseURL, QString()), ROW(updateCheckBaseURL, QString()),
    };
}
#undef ROW

// The default sort order of a settings table: ascending by the named column. The wrong-kind test
// uses it too, to check what a damaged table setting falls back to.
QVariantMap sortState(const char* column)
{
    return {{QStringLiteral("AscendingOrder"), true},
            {QStringLiteral("OrderedColumn"), QString::fromLatin1(column)}};
}

// The readers hand back each value as an object with a type tag under "t" and the content under
// "v". This opens the root; a root that is not a dictionary gives an empty object, so the checks
// that follow fail instead of crashing.
QJsonObject dictOf(const QJsonObject& tagged)
{
    return tagged.value(QStringLiteral("v")).toObject();
}

// For a missing key the tag is an empty text, which equals none of the expected tags, so a key
// that was not written fails the type check too.
QString tagOf(const QJsonObject& dict, const QString& key)
{
    return dict.value(key).toObject().value(QStringLiteral("t")).toString();
}

// Returns the content without its tag. Binary data arrives as lowercase hex text, and a dictionary
// or array still has tagged values inside, so going deeper needs this step again.
QJsonValue valueOf(const QJsonObject& dict, const QString& key)
{
    return dict.value(key).toObject().value(QStringLiteral("v"));
}

TEST_F(QuorPreferencesTest, RegistersExactlyTheKeysOfTheStore)
{
    // The count guards the table itself: a key dropped here and in the model's defaults by the
    // same edit would otherwise go unnoticed.
    ASSERT_EQ(kAllKeys.size(), 110);
    QStringList registered = QuorPreferences::defaultValues().keys();
    QStringList expected = kAllKeys + kServiceKeys;
    // The order of the keys has no meaning, so both lists are sorted first. Comparing lists
    // instead of sets still reveals a key entered twice.
    registered.sort();
    expected.sort();
    EXPECT_EQ(registered, expected);
}

TEST_F(QuorPreferencesTest, EmptyStoreGivesEveryDefault)
{
    const auto model = makeModel();
    // The loop covers the plain values. Tables, colours, fonts and lists follow one by one because
    // they are compared with the model's own default functions or through a property.
    for (const Row& row : defaultRows()) {
        SCOPED_TRACE(row.getter);
        EXPECT_EQ(row.read(*model), row.expected);
    }
    // All six tables start in ascending order but by different columns, so a default registered
    // under a neighbouring key shows up here.
    EXPECT_EQ(model->favoriteChannelsSettings(), sortState("ChannelName"));
    EXPECT_EQ(model->favoriteConnectionsSettings(), sortState("ConnectionName"));
    EXPECT_EQ(model->notifiesTableSettings(), sortState("NickName"));
    EXPECT_EQ(model->ignoresTableSettings(), sortState("NickName"));
    EXPECT_EQ(model->actionsTableSettings(), sortState("Mask"));
    EXPECT_EQ(model->usersTableSettings(), sortState("Users"));
    EXPECT_TRUE(model->channels().isEmpty());
    EXPECT_TRUE(model->connections().isEmpty());
    EXPECT_TRUE(model->recentChannels().isEmpty());
    EXPECT_TRUE(model->recentNicks().isEmpty());
    EXPECT_EQ(model->dccFileTypes(), QuorPreferences::defaultDCCFileTypes());
    EXPECT_EQ(model->systemColors(), QuorPreferences::defaultSystemColors());
    EXPECT_EQ(model->ircColors(), QuorPreferences::defaultIRCColors());
    EXPECT_EQ(model->channelViewFont().pointSizeF(), 11.0);
    EXPECT_TRUE(model->channelViewBoldFont().bold());
    // Both fonts start out equal, although each has its own key and can be changed alone.
    EXPECT_EQ(model->lineViewFont(), model->channelViewFont());
    // A missing file is the normal state of a first start and must not be reported as an error.
    EXPECT_TRUE(log().isEmpty()) << log().join(QLatin1Char('\n')).toStdString();
    // A first start writes nothing.
    EXPECT_FALSE(QFileInfo::exists(preferencesFile()));
}

// "Courier" is a Mac face: the default must name a fixed-pitch family that is installed here.
TEST_F(QuorPreferencesTest, DefaultFontIsAnInstalledMonospaceFamily)
{
    const QString family = makeModel()->channelViewFont().family();
    // QFont keeps whatever family name it was given, installed or not, so asking the font proves
    // nothing. The name has to be looked up in the font database.
    EXPECT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
    EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
}

TEST_F(QuorPreferencesTest, DefaultColourTables)
{
    const auto model = makeModel();
    ASSERT_EQ(model->systemColors().size(), 17);
    ASSERT_EQ(model->ircColors().size(), 16);
    // QColor keeps its components in 16 bits, so 0.9411 does not come back exactly. One step is
    // about 0.000015, far below the tolerance of 0.0001. Alpha is compared exactly because 1 is
    // the top of the range.
    const auto near = [](const QColor& c, double r, double g, double b) {
        return std::abs(c.redF() - r) < 1e-4 && std::abs(c.greenF() - g) < 1e-4
            && std::abs(c.blueF() - b) < 1e-4 && c.alphaF() == 1.0;
    };
    EXPECT_TRUE(near(model->backgroundColor(), 1, 1, 1));
    EXPECT_TRUE(near(model->standardColor(), 0, 0, 0));
    EXPECT_TRUE(near(model->noticeColor(), 0, 0, 1));
    EXPECT_TRUE(near(model->ctcpActionColor(), 0, 1, 1));
    EXPECT_TRUE(near(model->joinColor(), 0, 0.502, 0.251));
    EXPECT_TRUE(near(model->nickColor(), 0, 0.502, 0.251));
    EXPECT_TRUE(near(model->quitColor(), 0, 0, 1));
    EXPECT_TRUE(near(model->colorAtIndex(2), 0, 0, 0.9411));
    EXPECT_TRUE(near(model->colorAtIndex(12), 0.0588, 0.5888, 1));
    EXPECT_TRUE(near(model->colorAtIndex(15), 0.6666, 0.6666, 0.6666));
    // The table ends at index 15. An index outside it gives an invalid colour, which a caller can
    // test for, instead of reading past the end.
    EXPECT_FALSE(model->colorAtIndex(16).isValid());
    EXPECT_FALSE(model->colorAtIndex(-1).isValid());
    // The colour of entry 7 leads back to 7, which also needs that no earlier entry has the same
    // colour, because the first match answers.
    EXPECT_EQ(model->indexForIRCColor(model->colorAtIndex(7)), 7);
    // White is both 0 and the background colour: the first index answers.
    EXPECT_EQ(model->indexForIRCColor(QColor(Qt::white)), 0);
    // A colour that is not in the table gives -1, which colorAtIndex() in turn answers with an
    // invalid colour.
    EXPECT_EQ(model->indexForIRCColor(QColor(1, 2, 3)), -1);
    // Fifteen colours are one short of a full table. The setter refuses the list as a whole and
    // leaves the old table in place, so the indices 0 to 15 stay usable.
    EXPECT_FALSE(model->setIRCColors(QList<QColor>(15, Qt::red)));
    EXPECT_EQ(model->ircColors(), QuorPreferences::defaultIRCColors());
}

// The keys written by synchronize() and the stored form of the single values, in one reader's
// view of the file.
void expectStoredKeysAndScalars(const QJsonObject& dict)
{
    // The expected keys are 110 and 2 less the 7 written elsewhere, 105 in all. Both a missing key
    // and an extra one make the comparison fail.
    QStringList expectedKeys = kAllKeys + kServiceKeys;
    for (const QString& key : kNotSynchronizedKeys)
        expectedKeys.removeAll(key);
    QStringList written = dict.keys();
    written.sort();
    expectedKeys.sort();
    EXPECT_EQ(written, expectedKeys);

    // Every key whose default is a boolean is a boolean in the file, the one registered as "1"
    // included.
    const QVariantMap defaults = QuorPreferences::defaultValues();
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        // The type comes from the registered default, so a new boolean key is checked here without
        // being added to a list.
        if (it.value().typeId() == QMetaType::Bool) {
            EXPECT_EQ(tagOf(dict, it.key()), QStringLiteral("bool")) << it.key().toStdString();
        }
    }
    // toBool() gives false for a JSON text or number, so these two checks also fail when the value
    // is stored as "1" or 1 instead of a boolean.
    EXPECT_EQ(valueOf(dict, QStringLiteral("DCCFileTypesEnabled")).toBool(), true);
    EXPECT_EQ(valueOf(dict, QStringLiteral("AppleDockIconEnabled")).toBool(), true);

    // The tag is compared as well as the value, because the stored type is part of the file's
    // form: a float setting has to be a text, a count an integer.
    struct Scalar {
        const char* key;
        const char* tag;
        QJsonValue value;
    };
    // Floats are stored as text with six decimals, so 0.5 becomes "0.500000", and IndentWidth is a
    // whole number kept as text. The messages are bytes, one for each character: "Tschüß" is 54 73
    // 63 68 fc df, where UTF-8 would need two bytes each for ü and ß.
    const std::vector<Scalar> scalars = {
        {"FloodRate", "int", 3}, {"ChannelViewLines", "int", 5000}, {"LagMeterTimeout", "int", 10},
        {"GlobalTextEncoding", "int", 4}, {"DCCAcceptTimeout", "int", 180},
        {"DCCMaxPortNumber", "int", 65535},
        {"DataQueueTimeout", "string", "0.500000"}, {"WindowTransparency", "string", "1.000000"},
        {"SoundVolume", "string", "1.000000"}, {"IndentWidth", "string", "0"},
        {"TimeFormat", "string", "%H:%M"}, {"LogsPath", "string", "~/Documents/"},
        {"EmoticonsFileName", "string", "iChat"}, {"ExternalAddressBaseURL", "string", ""},
        // ISO Latin-1 bytes: "Tschüß", "Café" and "Quor - Linux".
        {"DefaultQuitMessage", "data", "54736368fcdf"},
        {"DefaultLeaveMessage", "data", "436166e9"},
        {"DefaultAwayMessage", "data", QString::fromLatin1(QByteArray("Quor - Linux").toHex())},
    };
    for (const Scalar& s : scalars) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(tagOf(dict, QString::fromLatin1(s.key)), QString::fromLatin1(s.tag));
        EXPECT_EQ(valueOf(dict, QString::fromLatin1(s.key)), s.value);
    }
}

// Fonts, colour tables and the collections, in one reader's view of the file.
void expectStoredFontsColorsAndCollections(const QJsonObject& dict, const QuorPreferences& model)
{
    // A font is stored as a dictionary with a family and a size. The size has to be tagged as a
    // real number even when it is whole, as 11.0 is here.
    const QJsonObject font = valueOf(dict, QStringLiteral("ChannelViewFont")).toObject();
    EXPECT_EQ(tagOf(font, QStringLiteral("Family")), QStringLiteral("string"));
    EXPECT_EQ(valueOf(font, QStringLiteral("Family")).toString(), model.channelViewFont().family());
    EXPECT_EQ(tagOf(font, QStringLiteral("Size")), QStringLiteral("real"));
    EXPECT_EQ(valueOf(font, QStringLiteral("Size")).toDouble(), 11.0);

    const QJsonArray irc = valueOf(dict, QStringLiteral("IRCColors")).toArray();
    // The size is asserted before entry 2 is read. A failed assertion leaves just this function,
    // so the caller still goes on to the next reader.
    ASSERT_EQ(irc.size(), 16);
    // Each colour is a tagged array within the tagged table, so "v" has to be opened at both
    // levels to reach the four components.
    const QJsonArray blue = irc.at(2).toObject().value(QStringLiteral("v")).toArray();
    ASSERT_EQ(blue.size(), 4);
    // Entry 2 in the order red, green, blue, alpha. Values and types are checked for each
    // component, because 0 and 1 could easily end up as integers.
    const double expectedBlue[4] = {0, 0, 0.9411, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(blue.at(i).toObject().value(QStringLiteral("t")).toString(), QStringLiteral("real"));
        EXPECT_NEAR(blue.at(i).toObject().value(QStringLiteral("v")).toDouble(), expectedBlue[i], 1e-4);
    }
    EXPECT_EQ(valueOf(dict, QStringLiteral("SystemColors")).toArray().size(), 17);

    const QJsonArray types = valueOf(dict, QStringLiteral("DCCFileTypes")).toArray();
    ASSERT_EQ(types.size(), 10);
    const QJsonObject first = types.at(0).toObject().value(QStringLiteral("v")).toObject();
    EXPECT_EQ(valueOf(first, QStringLiteral("Type")).toString(), QStringLiteral("*.bmp"));
    // An unticked type is stored as the text "0", not as a boolean and not by leaving the entry
    // out.
    EXPECT_EQ(valueOf(first, QStringLiteral("Ignore")).toString(), QStringLiteral("0"));
    const QJsonObject sort = valueOf(dict, QStringLiteral("UsersTableSettings")).toObject();
    EXPECT_EQ(tagOf(sort, QStringLiteral("AscendingOrder")), QStringLiteral("bool"));
    // The list is empty at this point and must still be written, as an array.
    EXPECT_EQ(tagOf(dict, QStringLiteral("RecentNicks")), QStringLiteral("array"));
}

// Two independent readers of the file, python3's plistlib and libplist's plistutil, must both see
// every key in its stored form.
TEST_F(QuorPreferencesTest, SynchronizedFileHoldsTheStoredFormsAsPlistlibAndPlistutilReadThem)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to read the file independently";
    const auto model = makeModel();
    // Both texts have characters beyond ASCII that Latin-1 can hold, which is where its bytes
    // differ from UTF-8. The away message keeps its plain default, so the simple case is covered
    // as well.
    model->setDefaultQuitMessage(QStringLiteral("Tsch\u00fc\u00df"));
    model->setDefaultLeaveMessage(QStringLiteral("Caf\u00e9"));
    // Setters for ordinary values change the memory alone. Without this mark synchronize() would
    // write no file and the checks below would have nothing to read.
    model->setNeedsSave(true);
    ASSERT_TRUE(model->synchronize());

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(preferencesFile()).constData(), &info), 0);
    // The mode has to be exactly 0600, read and write for the owner and nothing for group and
    // others; one bit more fails.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same checks run once for each reader that is present, and the trace names the one that
    // disagrees.
    for (const auto& [reader, dump] : plistReaders()) {
        SCOPED_TRACE(reader);
        const QJsonObject dict = dictOf(dump(preferencesFile()));
        expectStoredKeysAndScalars(dict);
        expectStoredFontsColorsAndCollections(dict, *model);
    }
    // Placed last, so that the plistlib checks have already run and counted when the missing
    // second reader is reported.
    if (!hasPlistutil())
        GTEST_SKIP() << "plistutil (libplist-utils) is missing: only plistlib read the file";
}

// A message Latin-1 cannot hold is kept as a text rather than turned into question marks.
TEST_F(QuorPreferencesTest, MessageBeyondLatin1SurvivesARestart)
{
    // À and ô exist in Latin-1, but U+263A does not. One such character is enough to make the byte
    // form unusable for the whole message, so the text has to be stored in another way and
    // recognised again when it is read.
    const QString away = QStringLiteral("\u00c0 bient\u00f4t \u263a");
    {
        const auto model = makeModel();
        model->setDefaultAwayMessage(away);
        model->setNeedsSave(true);
        ASSERT_TRUE(model->synchronize());
    }
    EXPECT_EQ(makeModel()->defaultAwayMessage(), away);
}

TEST_F(QuorPreferencesTest, SynchronizedChangesSurviveARestartAndUnsavedOnesDoNot)
{
    // One setting to change and the test that the change is there. Both are run against separate
    // models, so the second one can learn of the change from the file alone.
    struct Change {
        const char* what;
        std::function<void(QuorPreferences&)> set;
        std::function<bool(const QuorPreferences&)> changed;
    };
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPointSizeF(14.5);
    QList<QColor> colors = QuorPreferences::defaultIRCColors();
    // One entry is replaced in a full table because the setter accepts nothing shorter than
    // sixteen colours.
    colors[4] = QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f);
    // The values differ from the defaults on purpose, such as 250 lines against 5000: changed()
    // must be false for a fresh model, or the first half of each round could not pass. The rows
    // follow the stored forms, one for each kind. The last one shows that an emptied list of file
    // types stays empty and does not bring the built-in one back.
    const std::vector<Change> changes = {
        {"bool", [](auto& p) { p.setShowPing(false); }, [](auto& p) { return !p.showPing(); }},
        {"int", [](auto& p) { p.setChannelViewLines(250); }, [](auto& p) { return p.channelViewLines() == 250; }},
        {"text int", [](auto& p) { p.setIndentWidth(120); }, [](auto& p) { return p.indentWidth() == 120; }},
        {"unsigned", [](auto& p) { p.setTextEncoding(5u); }, [](auto& p) { return p.textEncoding() == 5u; }},
        {"float", [](auto& p) { p.setDataQueueTimeout(0.25f); }, [](auto& p) { return p.dataQueueTimeout() == 0.25f; }},
        {"text", [](auto& p) { p.setTimeFormat(QStringLiteral("%T")); }, [](auto& p) { return p.timeFormat() == QStringLiteral("%T"); }},
        {"message", [](auto& p) { p.setDefaultQuitMessage(QStringLiteral("Bye \u00e9")); },
         [](auto& p) { return p.defaultQuitMessage() == QStringLiteral("Bye \u00e9"); }},
        {"font", [serif](auto& p) { p.setLineViewFont(serif); },
         [](auto& p) { return p.lineViewFont().family() == QStringLiteral("DejaVu Serif") && p.lineViewFont().pointSizeF() == 14.5; }},
        {"colours", [colors](auto& p) { ASSERT_TRUE(p.setIRCColors(colors)); },
         [colors](auto& p) { return p.ircColors() == colors; }},
        {"recent", [](auto& p) { p.setRecentNicks({QStringLiteral("bob")}); },
         [](auto& p) { return p.recentNicks() == QStringList{QStringLiteral("bob")}; }},
        {"sort state", [](auto& p) { p.setUsersTableSettings({{QStringLiteral("AscendingOrder"), false}}); },
         [](auto& p) { return p.usersTableSettings().value(QStringLiteral("AscendingOrder")) == false; }},
        {"file types", [](auto& p) { p.setDCCFileTypes({}); }, [](auto& p) { return p.dccFileTypes().isEmpty(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // The file of the previous round is removed, so a change saved there cannot make this
        // round pass or fail.
        QFile::remove(preferencesFile());
        {
            // This model is changed and destroyed without being marked or synchronized. The next
            // model must still see the default, so going out of scope must not save either.
            const auto model = makeModel();
            change.set(*model);
        }
        EXPECT_FALSE(change.changed(*makeModel())) << "kept without synchronize";
        {
            const auto model = makeModel();
            change.set(*model);
            model->setNeedsSave(true);
            ASSERT_TRUE(model->synchronize());
            // A successful write takes the mark away, so a further synchronize() has nothing to do
            // until something sets it again.
            EXPECT_FALSE(model->needsSave());
        }
        EXPECT_TRUE(change.changed(*makeModel())) << "lost after synchronize";
    }
    // Writing and reading back every kind of value must not leave a message, which would point to
    // a stored form the reader does not accept.
    EXPECT_TRUE(log().isEmpty()) << log().join(QLatin1Char('\n')).toStdString();
}

TEST_F(QuorPreferencesTest, SynchronizeWritesAndAnnouncesOnlyWhenMarked)
{
    const auto model = makeModel();
    NotificationCounter changed(QStringLiteral("QuorPreferencesDidChange"));
    model->setShowPing(false);
    // The setter has changed a value but the mark is missing. That is no failure: the result is
    // true, nothing is announced and no file appears.
    EXPECT_TRUE(model->synchronize());
    EXPECT_EQ(changed.count, 0);
    EXPECT_FALSE(QFileInfo::exists(preferencesFile()));
    model->setNeedsSave(true);
    EXPECT_TRUE(model->synchronize());
    EXPECT_EQ(changed.count, 1);
    // This notification carries no object, so an observer that filters by the model as sender
    // would miss it.
    EXPECT_EQ(changed.lastObject, nullptr);
    EXPECT_TRUE(QFileInfo::exists(preferencesFile()));
    // The mark was cleared by the call before, so this one succeeds without writing or announcing
    // and the count stays at 1.
    EXPECT_TRUE(model->synchronize());
    EXPECT_EQ(changed.count, 1);
}

TEST_F(QuorPreferencesTest, ReadsAFileWrittenByPlistlib)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to write the file";
    // Several values come in a form the model does not write itself: the volume as a real number,
    // the lag timeout as text, a switch as the integer 0. Reading has to accept these. The doubled
    // backslash reaches Python as \xe9, a single byte that is é in Latin-1.
    plistlibWrite(preferencesFile(), QStringLiteral(
        "{'ShowPing': False, 'FloodRate': 7, 'DataQueueTimeout': '0.250000', 'IndentWidth': '90',"
        " 'SoundVolume': 0.5, 'LagMeterTimeout': '20', 'DCCFileTypesEnabled': 0,"
        " 'GlobalTextEncoding': 5, 'DefaultQuitMessage': b'Au revoir \\xe9',"
        " 'ChannelViewFont': {'Family': 'DejaVu Serif', 'Size': 14.0},"
        " 'IRCColors': [[1.0, 1.0, 1.0, 1.0], [0.5, 0.25, 0.0, 1.0]],"
        " 'Channels': [{'ChannelName': '#quor'}], 'RecentChannels': ['#a', '#b'],"
        " 'DefaultNickname': 'alice', 'DCCFakeAddress': '203.0.113.9',"
        " 'SomeoneElsesKey': 'kept'}"));
    const auto model = makeModel();
    EXPECT_FALSE(model->showPing());
    EXPECT_EQ(model->floodRate(), 7);
    // 0.25 is exact in binary, so the float read from "0.250000" can be compared with ==.
    EXPECT_EQ(model->dataQueueTimeout(), 0.25f);
    EXPECT_EQ(model->indentWidth(), 90);
    EXPECT_EQ(model->soundVolume(), 0.5f);
    EXPECT_EQ(model->lagMeterTimeout(), 20);
    EXPECT_FALSE(model->dccFileTypesEnabled());
    EXPECT_EQ(model->textEncoding(), 5u); // a stored encoding is kept
    EXPECT_EQ(model->defaultQuitMessage(), QStringLiteral("Au revoir \u00e9"));
    EXPECT_EQ(model->channelViewFont().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(model->channelViewFont().pointSizeF(), 14.0);
    // The stored font has just a family and a size, so the bold one is derived from it when the
    // file is read, as it is when a font is set.
    EXPECT_TRUE(model->channelViewBoldFont().bold());
    EXPECT_EQ(model->channelViewBoldFont().family(), QStringLiteral("DejaVu Serif"));
    // A short colour table keeps the stored entries and takes the rest from the defaults.
    ASSERT_EQ(model->ircColors().size(), 16);
    // The file holds two colours. Index 1 comes from there, while index 9 lies beyond them and is
    // filled from the default table, so the table again has its sixteen entries.
    EXPECT_EQ(model->colorAtIndex(1), QColor::fromRgbF(0.5f, 0.25f, 0.0f, 1.0f));
    EXPECT_EQ(model->colorAtIndex(9), QuorPreferences::defaultIRCColors().at(9));
    ASSERT_EQ(model->channels().size(), 1);
    EXPECT_EQ(model->channels().first().value(QStringLiteral("ChannelName")).toString(), QStringLiteral("#quor"));
    EXPECT_EQ(model->recentChannels(), (QStringList{QStringLiteral("#a"), QStringLiteral("#b")}));
    EXPECT_EQ(model->defaultNickname(), QStringLiteral("alice"));
    EXPECT_EQ(model->dccFakeAddress(), QStringLiteral("203.0.113.9"));

    // Keys the model does not know are kept when it writes the file.
    model->setNeedsSave(true);
    // The write has to keep what was in the file. That holds for the foreign key and also for
    // DCCFakeAddress, which the model knows but synchronize() does not write.
    ASSERT_TRUE(model->synchronize());
    const QJsonObject dict = dictOf(plistlibDump(preferencesFile()));
    EXPECT_EQ(valueOf(dict, QStringLiteral("SomeoneElsesKey")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(valueOf(dict, QStringLiteral("DCCFakeAddress")).toString(), QStringLiteral("203.0.113.9"));
}

// A stored value of the wrong kind reads as the default, the system log names the key, and the
// other values are read as usual.
TEST_F(QuorPreferencesTest, ValueOfTheWrongKindReadsAsTheDefaultAndIsLogged)
{
    // A stored value that does not fit its key, and the check that the getter still answers with
    // the default.
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const QuorPreferences&)> isDefault;
    };
    // The cases cover wrong containers as well as values of the right kind out of range: 1 << 40
    // is above what an int holds, -1 does not fit an unsigned number, a colour component of 2.0
    // lies above 1, and a font size cannot be negative. Bytes do not count as text here: "75" as
    // data is refused for IndentWidth, while '90' as text is accepted in the test above.
    const std::vector<Case> cases = {
        {"ChannelViewLines", QVariantMap{{QStringLiteral("a"), 1}}, [](auto& p) { return p.channelViewLines() == 5000; }},
        {"ChannelViewLines", qlonglong(1) << 40, [](auto& p) { return p.channelViewLines() == 5000; }},
        {"ShowPing", QVariantList{true}, [](auto& p) { return p.showPing(); }},
        {"DataQueueTimeout", QStringLiteral("soon"), [](auto& p) { return p.dataQueueTimeout() == 0.5f; }},
        {"IndentWidth", QByteArray("75"), [](auto& p) { return p.indentWidth() == 0; }},
        {"GlobalTextEncoding", qlonglong(-1), [](auto& p) { return p.textEncoding() == 4u; }},
        {"TimeFormat", QByteArray("%T"), [](auto& p) { return p.timeFormat() == QStringLiteral("%H:%M"); }},
        {"DefaultQuitMessage", qlonglong(3), [](auto& p) { return p.defaultQuitMessage() == QStringLiteral("Quor - Linux"); }},
        {"ChannelViewFont", QStringLiteral("Courier 11"), [](auto& p) { return p.channelViewFont().pointSizeF() == 11.0; }},
        {"ChannelViewFont", QVariantMap{{QStringLiteral("Family"), QStringLiteral("X")}, {QStringLiteral("Size"), -4.0}},
         [](auto& p) { return p.channelViewFont().pointSizeF() == 11.0; }},
        {"SystemColors", QStringLiteral("red"), [](auto& p) { return p.systemColors() == QuorPreferences::defaultSystemColors(); }},
        {"IRCColors", QVariantList{QVariantList{2.0, 0.0, 0.0, 1.0}}, [](auto& p) { return p.ircColors() == QuorPreferences::defaultIRCColors(); }},
        {"Connections", QStringLiteral("none"), [](auto& p) { return p.connections().isEmpty(); }},
        {"RecentNicks", QVariantList{1, 2}, [](auto& p) { return p.recentNicks().isEmpty(); }},
        {"UsersTableSettings", QVariantList(), [](auto& p) { return p.usersTableSettings() == sortState("Users"); }},
        {"DefaultNickname", QVariantList(), [](auto& p) { return p.defaultNickname() == QuorPreferences::loginName(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each round starts from its own file, so one bad value is present at a time and the log
        // entry can be tied to it.
        QFile::remove(preferencesFile());
        {
            UserDefaults store(preferencesFile());
            store.setObject(c.stored, QString::fromLatin1(c.key));
            // A good value next to the bad one: it must still read as 42, so one damaged key does
            // not throw away the rest of the file.
            store.setObject(qlonglong(42), QStringLiteral("FloodRate"));
            ASSERT_TRUE(store.synchronize());
        }
        // Cleared after the file has been prepared, so the count below covers what the model
        // itself reports while reading.
        m_log.clear();
        const auto model = makeModel();
        EXPECT_TRUE(c.isDefault(*model));
        EXPECT_EQ(model->floodRate(), 42);
        // For the nickname just the fallback is checked, not the log. The other keys have to give
        // exactly one message that contains the key.
        if (QString::fromLatin1(c.key) != QStringLiteral("DefaultNickname")) {
            // Asserted and not merely expected, because the next line takes the first entry and
            // needs one to be there.
            ASSERT_EQ(log().size(), 1) << log().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(log().first().contains(QString::fromLatin1(c.key)));
        }
    }
}

// Damaged entries of a profile list are left out; the profiles around them are kept.
TEST_F(QuorPreferencesTest, DamagedProfileEntryDoesNotCostTheOthers)
{
    {
        UserDefaults store(preferencesFile());
        // The middle entry is a text where a dictionary belongs. Of three entries two remain, and
        // the profile with id 12 moves from index 2 to index 1.
        store.setObject(QVariantList{QVariantMap{{QStringLiteral("ConnectionID"), qlonglong(11)}},
                                     QStringLiteral("garbage"),
                                     QVariantMap{{QStringLiteral("ConnectionID"), qlonglong(12)}}},
                        QStringLiteral("Connections"));
        ASSERT_TRUE(store.synchronize());
    }
    const auto model = makeModel();
    ASSERT_EQ(model->connections().size(), 2);
    EXPECT_EQ(model->connections().at(1).value(QStringLiteral("ConnectionID")).toLongLong(), 12);
    // The dropped entry is reported once. The list is otherwise usable, so it is not replaced by
    // its default.
    EXPECT_EQ(log().size(), 1);
}

TEST_F(QuorPreferencesTest, DamagedPreferencesFileIsKeptAsideNotOverwritten)
{
    // The text breaks off inside the value of ShowPing, which began as false. The check for true
    // below therefore also shows that nothing from the broken file is used.
    const QByteArray damaged("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>ShowPing</key><fal");
    QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
    {
        // The block closes the file and so writes it out before the model opens it.
        QFile file(preferencesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    const auto model = makeModel();
    EXPECT_TRUE(model->showPing());
    EXPECT_EQ(model->channelViewLines(), 5000);
    const QDir folder(QFileInfo(preferencesFile()).absolutePath());
    const QStringList kept = folder.entryList({QStringLiteral("Preferences.plist.damaged-*")}, QDir::Files);
    // Exactly one copy must be there, and it has to exist before its name is taken from the list
    // below.
    ASSERT_EQ(kept.size(), 1);
    ASSERT_FALSE(log().isEmpty());
    // The message names the copy, so the user can find the old settings again.
    EXPECT_TRUE(log().first().contains(kept.first()));

    model->setChannelViewLines(100);
    model->setNeedsSave(true);
    // Saving after the damage has to work as usual: it creates a new file under the normal name
    // beside the copy.
    ASSERT_TRUE(model->synchronize());
    QFile keptFile(folder.filePath(kept.first()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The copy is compared byte for byte after the new file was written, so neither setting it
    // aside nor the later save may alter it.
    EXPECT_EQ(keptFile.readAll(), damaged);
    EXPECT_EQ(makeModel()->channelViewLines(), 100);
}

TEST_F(QuorPreferencesTest, EmptyLogsPathBecomesTheDocumentsFolder)
{
    {
        UserDefaults store(preferencesFile());
        store.setObject(QString(QLatin1String("")), QStringLiteral("LogsPath"));
        ASSERT_TRUE(store.synchronize());
    }
    // This is the same folder as in the table of defaults, so a path stored without text ends up
    // where a missing key does.
    EXPECT_EQ(makeModel()->logsPath(), QStringLiteral("~/Documents/"));
}

TEST_F(QuorPreferencesTest, WithoutAStoreEveryFieldIsEmptyAndTheFailureIsLogged)
{
    // Built directly and not through makeModel(), because the missing store is the point of the
    // test.
    QuorPreferences model(nullptr);
    // Without a store not even the registered defaults apply: the line count is 0 and not 5000,
    // since the defaults are reached through the store.
    EXPECT_EQ(model.channelViewLines(), 0);
    EXPECT_TRUE(model.timeFormat().isEmpty());
    EXPECT_TRUE(model.ircColors().isEmpty());
    // The colour table is empty here, so even index 0 is outside it. The bounds check has to use
    // the real size of the table and not the usual sixteen.
    EXPECT_FALSE(model.colorAtIndex(0).isValid());
    EXPECT_TRUE(log().contains(QStringLiteral("Error: no access to User Defaults")));
    // Marked first, because an unmarked model returns true with nothing to write. With the mark
    // set the missing store has to show as a failure.
    model.setNeedsSave(true);
    EXPECT_FALSE(model.synchronize());
}

} // namespace

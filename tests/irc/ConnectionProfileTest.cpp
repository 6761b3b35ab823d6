// What a connection reads from its profile, and its CTCP reply texts.
#include "IRCConnection.h"
#include "Paths.h"
#include "PropertyList.h"
#include "QuorPreferences.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The caller owns the result. The insert replaces an encoding already in the profile, so a test
// about encodings has to construct its connection directly. With the encoding set, the constructor
// has no reason to write to the shared preferences.
IRCConnection* make(QVariantMap profile)
{
    profile.insert(QStringLiteral("TextEncoding"), 4u);
    return new IRCConnection(profile);
}

TEST(ConnectionProfileTest, PortsOutsideTheTCPRangeTakeTheDefault)
{
    // The default depends on useSSL: 6667 without it, 9999 with it. A missing port reads as 0 and
    // is refused like any other value outside 1 to 65535, so QVariant() gives 6667 or 9999, and
    // 70000 without SSL gives 6667.
    const struct {
        QVariant port;
        int useSSL;
        int expected;
    } cases[] = {
        // A port below 1024 is the user's choice (443 and 994 serve IRC on some networks).
        {6697, 0, 6697}, {1024, 0, 1024}, {65535, 1, 65535}, {194, 0, 194}, {994, 1, 994}, {1, 0, 1},
        {0, 0, 6667},    {-5, 1, 9999},   {QVariant(), 0, 6667}, {70000, 0, 6667}, {QVariant(), 1, 9999},
    };
    for (const auto& c : cases) {
        std::unique_ptr<IRCConnection> connection(
            make({{QStringLiteral("Port"), c.port}, {QStringLiteral("UseSSL"), c.useSSL}}));
        EXPECT_EQ(connection->serverPort(), c.expected) << c.port.toInt() << " ssl " << c.useSSL;
    }
}

TEST(ConnectionProfileTest, AProfileWithoutAnEncodingGetsThePreferencesOneWrittenBackAndSaved)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The preferences and the constructor get the same map, which has no TextEncoding. An encoding
    // found in the list afterwards can therefore only have been written back, and the ID 77
    // identifies the entry in the file.
    const QVariantMap stored{{QStringLiteral("ConnectionID"), 77},
                             {QStringLiteral("IRCServerName"), QStringLiteral("irc.home.test")}};
    preferences->setConnections({stored});
    std::unique_ptr<IRCConnection> connection(new IRCConnection(stored));
    const quint32 encoding = preferences->textEncoding();
    EXPECT_EQ(encoding, 4u); // UTF-8 unless the user chose another
    EXPECT_EQ(connection->textEncoding(), encoding);
    EXPECT_EQ(connection->attribute(QStringLiteral("TextEncoding")).toUInt(), encoding);
    EXPECT_EQ(preferences->connections().value(0).value(QStringLiteral("TextEncoding")).toUInt(), encoding);
    // Saved: the preferences file on disk holds it.
    const std::optional<QVariant> file = PropertyList::readFile(Paths::preferencesFile());
    // The optional is dereferenced next, so a missing or unreadable file has to end the test here.
    ASSERT_TRUE(file);
    // Each value() yields an empty result when its level is absent, so a wrongly shaped file fails
    // the comparisons below instead of crashing.
    const QVariantMap saved = file->toMap().value(QStringLiteral("Connections")).toList().value(0).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("ConnectionID")).toInt(), 77);
    EXPECT_EQ(saved.value(QStringLiteral("TextEncoding")).toUInt(), encoding);
    // The preferences object is shared by the whole process, so the test's entry is taken out
    // again for the tests that follow.
    preferences->setConnections({});
}

TEST(ConnectionProfileTest, AProfileThatStoredAnEncodingKeepsIt)
{
    // The value 5 differs from the default of 4, so a constructor that ignored the profile would
    // be noticed. make() cannot be used, as it would overwrite the 5.
    const std::unique_ptr<IRCConnection> latin(new IRCConnection(QVariantMap{{QStringLiteral("TextEncoding"), 5u}}));
    EXPECT_EQ(latin->textEncoding(), 5u);
}

TEST(ConnectionProfileTest, ContextNameIsTheConnectionNameOrTheServer)
{
    // This profile holds both names, which proves that the connection name wins; the second has
    // only the server to fall back on.
    std::unique_ptr<IRCConnection> named(make({{QStringLiteral("ConnectionName"), QStringLiteral("Home")},
                                               {QStringLiteral("IRCServerName"), QStringLiteral("irc.home.test")}}));
    std::unique_ptr<IRCConnection> unnamed(make({{QStringLiteral("IRCServerName"), QStringLiteral("irc.home.test")}}));
    EXPECT_EQ(named->contextName(), QStringLiteral("Home"));
    EXPECT_EQ(unnamed->contextName(), QStringLiteral("irc.home.test"));
    EXPECT_EQ(named->textEncoding(), 4u);
}

TEST(ConnectionProfileTest, CtcpTextsAndTheirRestoredForms)
{
    // Only the finger text comes from the profile; the version and client info below are the
    // built-in ones.
    std::unique_ptr<IRCConnection> c(make({{QStringLiteral("CTCPFinger"), QStringLiteral("finger me")}}));
    EXPECT_EQ(c->ctcpVersion(), QStringLiteral("Quor v0.9.9 - Linux"));
    EXPECT_EQ(c->ctcpClientInfo(),
              QStringLiteral("ACTION CLIENTINFO DCC ERRMSG FINGER PING SOUND SOURCE TIME USERINFO VERSION"));
    EXPECT_EQ(c->ctcpFinger(), QStringLiteral("finger me"));

    c->setCTCPVersion(QStringLiteral("custom"));
    c->setCTCPFinger(QStringLiteral("other"));
    c->setCTCPClientInfo(QStringLiteral("PING"));
    EXPECT_EQ(c->ctcpVersion(), QStringLiteral("custom"));
    // A null text restores: the client info then leaves SOUND out.
    c->setCTCPVersion(QString());
    // Null brings back the profile's own text, "finger me", so the profile's value has to outlive
    // the override "other".
    c->setCTCPFinger(QString());
    c->setCTCPClientInfo(QString());
    EXPECT_EQ(c->ctcpVersion(), QStringLiteral("Quor v0.9.9 - Linux"));
    EXPECT_EQ(c->ctcpFinger(), QStringLiteral("finger me"));
    EXPECT_EQ(c->ctcpClientInfo(), QStringLiteral("ACTION CLIENTINFO DCC ERRMSG FINGER PING SOURCE TIME USERINFO VERSION"));
}

TEST(ConnectionProfileTest, AwayMessageFallsBackToTheDefault)
{
    std::unique_ptr<IRCConnection> c(make({}));
    // Read from the preferences instead of being spelled out, so the test holds whatever default
    // the user has stored.
    const QString fallback = QuorPreferences::sharedPreferences()->defaultAwayMessage();
    EXPECT_EQ(c->awayMessage(), fallback);
    c->setAwayMessage(QStringLiteral("lunch"));
    EXPECT_EQ(c->awayMessage(), QStringLiteral("lunch"));
    c->setAwayMessage(QString());
    EXPECT_EQ(c->awayMessage(), fallback);
}

TEST(ConnectionProfileTest, CtcpTimeHasTheDayDateAndZone)
{
    // Only the shape is checked, since the clock moves on: a three-letter day, a two-digit date,
    // the month as a word, a four-digit year, the time, and a zone without spaces.
    const QRegularExpression form(QStringLiteral("^[A-Z][a-z]{2}, \\d{2} [A-Za-z]+ \\d{4} \\d{2}:\\d{2}:\\d{2} \\S+$"));
    EXPECT_TRUE(form.match(IRCConnection::ctcpTime()).hasMatch()) << IRCConnection::ctcpTime().toStdString();
}

TEST(ConnectionProfileTest, OnlyAnIPAddressIsTakenAsTheExternalAddress)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // Both settings are saved here and put back at the end, because the loop changes them in the
    // shared preferences.
    const bool autoConf = preferences->dccAutoConfLocalAddress();
    const QString dccAddress = preferences->dccLocalAddress();
    preferences->setDCCAutoConfLocalAddress(true);
    std::unique_ptr<IRCConnection> c(make({}));
    const struct {
        QString answer;
        QString address;
    } cases[] = {
        {QStringLiteral("203.0.113.9"), QStringLiteral("203.0.113.9")},
        {QStringLiteral(" 198.51.100.1\n"), QStringLiteral("198.51.100.1")},
        {QStringLiteral("2001:db8::1"), QStringLiteral("2001:db8::1")},
        {QString(), QStringLiteral("0.0.0.0")},
        {QStringLiteral("<html>Service unavailable</html>"), QStringLiteral("0.0.0.0")},
    };
    for (const auto& x : cases) {
        // Set again in each round; otherwise a refused answer would be compared with the address
        // that an earlier row had stored.
        preferences->setDCCLocalAddress(QStringLiteral("192.0.2.1"));
        c->externalIPDidGet(x.answer);
        EXPECT_EQ(c->address(), x.address) << x.answer.toStdString();
        EXPECT_EQ(preferences->dccLocalAddress(), x.address == QStringLiteral("0.0.0.0") ? QStringLiteral("192.0.2.1") : x.address);
    }
    preferences->setDCCAutoConfLocalAddress(autoConf);
    preferences->setDCCLocalAddress(dccAddress);
}

} // namespace

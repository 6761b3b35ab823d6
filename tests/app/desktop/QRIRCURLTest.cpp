// irc:// and ircs:// addresses made into connection profiles: the target, kind and key become a
// start script only when every part reads as one plain word of the script language; a nick or a
// password with a blank or a control character refuses the address.
#include "QRIRCURL.h"
#include "QRScriptCommands.h"

#include <gtest/gtest.h>

namespace {

const QRIRCURL::Defaults IRCURLTestDefaults{QStringLiteral("dflt"), QStringLiteral("duser"), QStringLiteral("Real Name")};

QVariantMap IRCURLTestProfile(const QString& text, QString* error = nullptr, const QVariantList& groups = {})
{
    return QRIRCURL::profileForURL(QUrl(text), IRCURLTestDefaults, groups, error);
}

struct IRCURLScriptCase {
    const char* url;
    const char* startScript; // nullptr: the profile has none
};

class QRIRCURLScriptTest : public testing::TestWithParam<IRCURLScriptCase> {};

} // namespace

TEST_P(QRIRCURLScriptTest, TargetKindAndKeyGiveTheStartScript)
{
    const IRCURLScriptCase& c = GetParam();
    QString error;
    const QVariantMap profile = IRCURLTestProfile(QString::fromUtf8(c.url), &error);
    ASSERT_FALSE(profile.isEmpty()) << error.toStdString();
    if (c.startScript)
        EXPECT_EQ(profile.value(QStringLiteral("StartScript")).toString(), QString::fromUtf8(c.startScript));
    else
        EXPECT_FALSE(profile.contains(QStringLiteral("StartScript")))
            << profile.value(QStringLiteral("StartScript")).toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, QRIRCURLScriptTest,
    testing::Values(
        IRCURLScriptCase{"irc://irc.example.org/chan", "join #chan "},
        IRCURLScriptCase{"irc://irc.example.org/chan?key=secret", "join #chan secret"},
        IRCURLScriptCase{"irc://irc.example.org/chan?key=", "join #chan "},
        IRCURLScriptCase{"irc://irc.example.org/%23chan", "join #chan "},
        IRCURLScriptCase{"irc://irc.example.org/&local", "join &local "},
        IRCURLScriptCase{"irc://irc.example.org/#chan", nullptr}, // a fragment, not a path
        IRCURLScriptCase{"irc://irc.example.org//chan/", "join #chan "},
        IRCURLScriptCase{"irc://irc.example.org/chan,ischannel", "join #chan "},
        IRCURLScriptCase{"irc://irc.example.org/bob,isuser", "msg bob ?=\"Send a message to bob\""},
        IRCURLScriptCase{"irc://irc.example.org/a,b", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/", nullptr},
        // Anything the script language would read as syntax refuses the start script.
        IRCURLScriptCase{"irc://irc.example.org/chan;quit", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%3Bquit", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/$me", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%7Bx%7D", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%0d%0aQUIT", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%00", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%22x", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan'x", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%5Cx", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan%25x", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan?key=a;quit", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan?key=%24x", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/chan?key=a%0Db", nullptr},
        IRCURLScriptCase{"irc://irc.example.org/bo%22b,isuser", nullptr}));

TEST(QRIRCURLTest, ProfileCarriesTheAddressAndThePreferencesIdentity)
{
    const QVariantMap plain = IRCURLTestProfile(QStringLiteral("irc://irc.example.org/chan"));
    EXPECT_EQ(plain.value(QStringLiteral("IRCServerName")).toString(), QStringLiteral("irc.example.org"));
    EXPECT_EQ(plain.value(QStringLiteral("Port")).toString(), QStringLiteral("6667"));
    EXPECT_EQ(plain.value(QStringLiteral("UseSSL")).toString(), QStringLiteral("0"));
    EXPECT_EQ(plain.value(QStringLiteral("NickName")).toString(), QStringLiteral("dflt"));
    EXPECT_EQ(plain.value(QStringLiteral("UserName")).toString(), QStringLiteral("duser"));
    EXPECT_EQ(plain.value(QStringLiteral("RealName")).toString(), QStringLiteral("Real Name"));
    EXPECT_EQ(plain.value(QStringLiteral("HostName")).toString(), QStringLiteral("*"));
    EXPECT_FALSE(plain.contains(QStringLiteral("Password")));

    const QVariantMap full = IRCURLTestProfile(QStringLiteral("ircs://me:pa%3Ass@irc.example.org:7000/chan"));
    EXPECT_EQ(full.value(QStringLiteral("Port")).toString(), QStringLiteral("7000"));
    EXPECT_EQ(full.value(QStringLiteral("UseSSL")).toString(), QStringLiteral("1"));
    EXPECT_EQ(full.value(QStringLiteral("NickName")).toString(), QStringLiteral("me"));
    EXPECT_EQ(full.value(QStringLiteral("Password")).toString(), QStringLiteral("pa:ss"));

    // TLS spoken to the plain port cannot work: ircs without a port takes the TLS port.
    EXPECT_EQ(IRCURLTestProfile(QStringLiteral("ircs://irc.example.org/")).value(QStringLiteral("Port")).toString(),
              QStringLiteral("6697"));
}

TEST(QRIRCURLTest, NickOrPasswordWithBlankOrControlCharacterRefusesTheAddress)
{
    for (const char* url : {"irc://a%20b@irc.example.org/chan", "irc://a%0D%0AQUIT@irc.example.org/chan",
                            "irc://me:x%0ay@irc.example.org/chan", "irc://me:x%00y@irc.example.org/chan",
                            "irc://me:x%09y@irc.example.org/chan"}) {
        QString error;
        EXPECT_TRUE(IRCURLTestProfile(QString::fromUtf8(url), &error).isEmpty()) << url;
        EXPECT_FALSE(error.isEmpty()) << url;
    }
    QString error;
    EXPECT_TRUE(IRCURLTestProfile(QStringLiteral("irc:///chan"), &error).isEmpty());
    EXPECT_TRUE(IRCURLTestProfile(QStringLiteral("http://irc.example.org/chan"), &error).isEmpty());
}

TEST(QRIRCURLTest, HostWithoutDotNamesAServerGroup)
{
    auto group = [](const char* name, const QVariantList& servers) {
        return QVariantMap{{QStringLiteral("GroupName"), QString::fromUtf8(name)}, {QStringLiteral("Servers"), servers}};
    };
    auto server = [](const char* name, int port) {
        return QVariantMap{{QStringLiteral("IRCServerName"), QString::fromUtf8(name)}, {QStringLiteral("Port"), port}};
    };
    const QVariantList groups{group("Libera", {server("irc.one.example", 6665), server("irc.two.example", 6666)}),
                              group("Empty", {}),
                              group("LIBERA", {server("irc.three.example", 6668)})};
    struct Case {
        const char* url;
        const char* server;
        const char* port;
    };
    for (const Case& c : {Case{"irc://libera/", "irc.three.example", "6668"}, // the later group of that name wins
                          Case{"irc://libera:7000/", "irc.three.example", "7000"},
                          Case{"irc://empty/", "empty", "6667"},
                          Case{"irc://nosuch/", "nosuch", "6667"},
                          Case{"irc://irc.libera.example/", "irc.libera.example", "6667"}}) {
        const QVariantMap profile = IRCURLTestProfile(QString::fromUtf8(c.url), nullptr, groups);
        EXPECT_EQ(profile.value(QStringLiteral("IRCServerName")).toString(), QString::fromUtf8(c.server)) << c.url;
        EXPECT_EQ(profile.value(QStringLiteral("Port")).toString(), QString::fromUtf8(c.port)) << c.url;
    }
}

TEST(QRIRCURLTest, EscapedURLTextEscapesOnlyWhatMayNotStandInAnAddress)
{
    EXPECT_EQ(QRScriptCommands::escapedURLText(QStringLiteral("irc://h/a b?key=k#x")), QStringLiteral("irc://h/a%20b?key=k#x"));
    EXPECT_EQ(QRScriptCommands::escapedURLText(QStringLiteral("irc://h/caf\u00e9")), QStringLiteral("irc://h/caf%C3%A9"));
    EXPECT_EQ(QRScriptCommands::escapedURLText(QStringLiteral("irc://h/%23c")), QStringLiteral("irc://h/%23c"));
}

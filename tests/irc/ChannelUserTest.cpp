// The member record: its address rules, its sort orders and its framed picture.
#include "FakeEngineServices.h"
#include "IRCUser.h"
#include "QuorExtension.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

IRCUser member(const QString& nick, quint8 modes = 0)
{
    IRCUser user;
    user.setNick(nick);
    user.setChanOwner(modes & IRCUser::ChanOwnerMode);
    user.setChanAdmin(modes & IRCUser::ChanAdminMode);
    user.setChanOp(modes & IRCUser::ChanOpMode);
    user.setHalfOp(modes & IRCUser::HalfOpMode);
    user.setVoice(modes & IRCUser::VoiceMode);
    user.setAway(modes & IRCUser::AwayMode);
    return user;
}

QStringList nicksIn(IRCUser::SortOrder order, bool ascending, QList<IRCUser> users)
{
    std::stable_sort(users.begin(), users.end(), [order, ascending](const IRCUser& a, const IRCUser& b) {
        return IRCUser::precedes(order, ascending, a, b);
    });
    QStringList nicks;
    for (const IRCUser& user : users)
        nicks.append(user.nick());
    return nicks;
}

TEST(IRCUserTest, AddressIsUnknownUntilSetAndKeepsAValueTheNewOneContains)
{
    IRCUser user;
    EXPECT_EQ(user.nickuserhost(), QStringLiteral("*!*@*"));
    user.setNick(QStringLiteral("bob"));
    EXPECT_EQ(user.nickuserhost(), QStringLiteral("bob!*@*"));
    user.setNick(QString());
    EXPECT_EQ(user.nick(), QStringLiteral("bob"));

    const struct {
        const char* given;
        const char* kept;
    } steps[] = {
        {"u@h", "u@h"},
        {"~u@h", "u@h"},         // the present value is part of the new one
        {"x~U@H", "u@h"},        // ignoring case
        {"other@elsewhere", "other@elsewhere"},
        {"OTHER@ELSEWHERE", "other@elsewhere"}, // the same length, equal ignoring case
        {"other@elsewherf", "other@elsewherf"}, // the same length, the last unit differs
        {"a@b", "a@b"},                         // shorter
        {"a@x.c", "a@x.c"},                     // longer, not holding it
        {"xA@X.Cy", "a@x.c"},                   // longer, holding it ignoring case
        {"u@h\u00c9t\u00e9", "u@h\u00c9t\u00e9"},
        {"U@H\u00e9T\u00c9", "u@h\u00c9t\u00e9"}, // the same length beyond ASCII, equal ignoring case
        {"u@h\u00e9t\u00e8", "u@h\u00e9t\u00e8"}, // the same length beyond ASCII, differing
        {"k@h", "k@h"},
        {"\u212a@h", "k@h"},                   // KELVIN SIGN folds to k
        {"", "*@*"},                            // empty stands for unknown
        {"a*@*b", "*@*"},                       // longer, holding the unknown address
        {"~u@host.example", "~u@host.example"}, // longer, not holding it
        {"", "*@*"},
        {"\u00c9*@*", "*@*"},
        {"*@\u00c9", "*@\u00c9"},
    };
    for (const auto& step : steps) {
        user.setUserHost(QString::fromUtf8(step.given));
        EXPECT_EQ(user.userHost(), QString::fromUtf8(step.kept)) << step.given;
    }
    EXPECT_EQ(user.nickuserhost(), QStringLiteral("bob!*@\u00c9"));
}

TEST(IRCUserTest, RealNameAndServerChangeOnlyWhenTheyDifferIgnoringCase)
{
    IRCUser user;
    user.setRealname(QStringLiteral("Bob Smith"));
    user.setRealname(QStringLiteral("bob smith"));
    EXPECT_EQ(user.realname(), QStringLiteral("Bob Smith"));
    user.setIRCServer(QStringLiteral("irc.Example.net"));
    user.setIRCServer(QStringLiteral("IRC.example.NET"));
    EXPECT_EQ(user.ircServer(), QStringLiteral("irc.Example.net"));
    user.setRealname(QStringLiteral("Robert"));
    EXPECT_EQ(user.realname(), QStringLiteral("Robert"));
}

TEST(IRCUserTest, EveryRecordGetsTheNextIDAndCopiesKeepIt)
{
    const IRCUser first;
    const IRCUser second;
    EXPECT_EQ(second.uniqueID(), first.uniqueID() + 1);
    const IRCUser copy = second;
    EXPECT_EQ(copy.uniqueID(), second.uniqueID());
    EXPECT_EQ(copy.aUniqueID().toInt(), second.uniqueID());
}

TEST(IRCUserTest, NickKeysFoldOnlyASCIILettersAndKeepCollidingHashesApart)
{
    const auto same = [](const char* a, const char* b) {
        const IRCNickKey x{QString::fromUtf8(a)};
        const IRCNickKey y{QString::fromUtf8(b)};
        const bool equal = x == y;
        // Keys that are equal land in the same place.
        EXPECT_TRUE(!equal || qHash(x, 7) == qHash(y, 7)) << a << " " << b;
        return equal;
    };
    EXPECT_TRUE(same("AbC[]", "abc[]"));
    // A nick without capitals is hashed as it is, one with a capital (first, last) folded first.
    EXPECT_TRUE(same("nick_with_a_long_namE", "nick_with_a_long_name"));
    EXPECT_TRUE(same("Z", "z"));
    EXPECT_FALSE(same("abc[]", "abc{}"));
    EXPECT_FALSE(same("ÄB", "äb"));
    EXPECT_FALSE(same("ab", "abc"));
    // The nick hash is only a pre-filter: these two share it and are still two nicks.
    ASSERT_EQ(QuorExtension::myHash(u"ab"), QuorExtension::myHash(u"`r"));
    EXPECT_FALSE(same("ab", "`r"));
}

TEST(IRCUserTest, SortOrders)
{
    using M = IRCUser::Mode;
    const QList<IRCUser> users = {
        member(QStringLiteral("uma")),           member(QStringLiteral("Vic"), M::VoiceMode),
        member(QStringLiteral("tom"), M::AwayMode), member(QStringLiteral("Zed"), M::ChanOwnerMode),
        member(QStringLiteral("wes"), M::HalfOpMode), member(QStringLiteral("Bob")),
        member(QStringLiteral("Xu"), M::ChanOpMode), member(QStringLiteral("yan"), M::ChanAdminMode),
        member(QStringLiteral("amy")),
    };
    using O = IRCUser::SortOrder;
    // Highest standing first, away plain members last; equal standing in nick order.
    EXPECT_EQ(nicksIn(O::Status, false, users),
              (QStringList{"Zed", "yan", "Xu", "wes", "Vic", "amy", "Bob", "uma", "tom"}));
    // The other way round, equal standing still in ascending nick order.
    EXPECT_EQ(nicksIn(O::Status, true, users),
              (QStringList{"tom", "amy", "Bob", "uma", "Vic", "wes", "Xu", "yan", "Zed"}));
    EXPECT_EQ(nicksIn(O::Nick, true, users),
              (QStringList{"amy", "Bob", "tom", "uma", "Vic", "wes", "Xu", "yan", "Zed"}));
    EXPECT_EQ(nicksIn(O::Nick, false, users).first(), QStringLiteral("Zed"));

    QList<IRCUser> hosts = {member(QStringLiteral("a")), member(QStringLiteral("b")), member(QStringLiteral("c"))};
    hosts[0].setUserHost(QStringLiteral("z@h"));
    hosts[1].setUserHost(QStringLiteral("A@h"));
    hosts[2].setUserHost(QStringLiteral("m@h"));
    EXPECT_EQ(nicksIn(O::UserHost, true, hosts), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(nicksIn(O::UserHost, false, hosts), (QStringList{"a", "c", "b"}));
}

QByteArray whitePicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

TEST(IRCUserTest, PictureIsFramedByStatusAndFadedWhenAway)
{
    FakeUserPictures pictures;
    pictures.setPicture(QStringLiteral("pic"), whitePicture());
    using M = IRCUser::Mode;
    const struct {
        quint8 modes;
        QColor frame; // invalid: no frame
        int centreAlpha;
    } cases[] = {
        {M::ChanOwnerMode | M::ChanOpMode, QColor(0, 0, 255), 255},
        {M::ChanAdminMode, QColor(128, 0, 128), 255},
        {M::ChanOpMode | M::VoiceMode, QColor(255, 0, 0), 255},
        {M::VoiceMode | M::AwayMode, QColor(0, 255, 0), 128},
        {M::HalfOpMode, QColor(), 255},
        {0, QColor(), 255},
    };
    for (const auto& c : cases) {
        const IRCUser user = member(QStringLiteral("Pic"), c.modes);
        const QImage& image = user.image();
        ASSERT_EQ(image.size(), QSize(IRCUser::PictureSize, IRCUser::PictureSize)) << int(c.modes);
        const QColor corner = image.pixelColor(0, 0);
        if (c.frame.isValid()) {
            EXPECT_EQ(corner.rgb(), c.frame.rgb()) << int(c.modes);
            EXPECT_EQ(image.pixelColor(IRCUser::PictureSize - 1, IRCUser::PictureSize / 2).rgb(), c.frame.rgb());
            EXPECT_EQ(corner.alpha(), 255);
        } else {
            EXPECT_EQ(corner.rgb(), QColor(Qt::white).rgb()) << int(c.modes);
        }
        EXPECT_NEAR(image.pixelColor(9, 9).alpha(), c.centreAlpha, 2) << int(c.modes);
    }
}

TEST(IRCUserTest, ContactsAreSearchedOncePerNickNeverPerStatusChange)
{
    FakeUserPictures pictures;
    pictures.setPicture(QStringLiteral("carol"), whitePicture());
    IRCUser plain;
    plain.setNick(QStringLiteral("dave"));
    plain.setNick(QStringLiteral("dave"));
    plain.setChanOp(true);
    plain.setVoice(true);
    plain.setAway(true);
    EXPECT_EQ(pictures.searches(), 1);
    EXPECT_TRUE(plain.image().isNull());

    IRCUser pictured;
    pictured.setNick(QStringLiteral("carol"));
    ASSERT_FALSE(pictured.image().isNull());
    pictured.setChanOp(true);
    pictured.setChanOp(false);
    pictured.setAway(true);
    // A member who has a picture keeps it through a nick change: nothing more is searched.
    pictured.setNick(QStringLiteral("carol_"));
    EXPECT_EQ(pictures.searches(), 2);
    EXPECT_NEAR(pictured.image().pixelColor(0, 0).alpha(), 128, 2);

    pictured.setImageData(QByteArray());
    EXPECT_TRUE(pictured.image().isNull());
}

TEST(IRCUserTest, CopiesKeepTheirOwnRealNameServerHopCountAndPicture)
{
    // The details a reply gives are kept apart from the record and shared by its copies until one
    // of them changes: a copy handed out before a change keeps what it was given.
    FakeUserPictures pictures;
    pictures.setPicture(QStringLiteral("pic"), whitePicture());
    IRCUser user;
    EXPECT_EQ(user.realname(), QString());
    EXPECT_EQ(user.ircServer(), QString());
    EXPECT_EQ(user.hopcount(), 0);
    user.setRealname(QString());
    user.setHopcount(0);
    user.setImageData(QByteArray());
    const IRCUser bare = user;

    user.setRealname(QStringLiteral("Bob"));
    user.setIRCServer(QStringLiteral("irc.example.net"));
    user.setHopcount(3);
    const IRCUser before = user;
    user.setRealname(QStringLiteral("Robert"));
    user.setHopcount(5);
    user.setNick(QStringLiteral("pic"));
    ASSERT_FALSE(user.image().isNull());
    const IRCUser pictured = user;
    user.setChanOp(true);
    user.setIRCServer(QStringLiteral("irc.example.org"));

    const struct {
        const IRCUser* record;
        const char* realname;
        const char* server;
        int hops;
        bool picture;
        QRgb corner;
    } expected[] = {
        {&bare, "", "", 0, false, 0},
        {&before, "Bob", "irc.example.net", 3, false, 0},
        {&pictured, "Robert", "irc.example.net", 5, true, QColor(Qt::white).rgb()},
        {&user, "Robert", "irc.example.org", 5, true, QColor(255, 0, 0).rgb()},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(e.record->realname(), QString::fromUtf8(e.realname)) << e.realname;
        EXPECT_EQ(e.record->ircServer(), QString::fromUtf8(e.server)) << e.realname;
        EXPECT_EQ(e.record->hopcount(), e.hops) << e.realname;
        ASSERT_EQ(!e.record->image().isNull(), e.picture) << e.realname;
        if (e.picture)
            EXPECT_EQ(e.record->image().pixelColor(0, 0).rgb(), e.corner) << e.realname;
    }
}

} // namespace

// Nicks in the message view of the real program under Xvfb, in its default window and its default
// font family at the sizes the preferences offer, from the smallest to the largest: in #quor on
// ngircd, "irssiuser" and "irssiuse1" (irssi, nine characters, the server's nick length, alike but
// for their last one) and "irssi" speak. Each line shows its nick whole, inside the view, with the
// message beside or below it and never over it, so the two never look alike; where nine
// characters of the font take less than half the view, the nick column holds them, and the three
// messages start at one edge. Places and font widths are what the program's test probe reports.
#include "QuorPeersFixture.h"

#include <QSet>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorNickColumnPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        for (const QString& nick : {QStringLiteral("irssiuser"), QStringLiteral("irssiuse1")}) {
            QString why;
            std::unique_ptr<IrssiPeer> speaker = IrssiPeer::start(server->port(), nick, &why);
            ASSERT_TRUE(speaker) << why.toStdString();
            ASSERT_TRUE(speaker->join(QStringLiteral("#quor")));
            speakers.push_back(std::move(speaker));
        }
    }

    // Starts quor in #quor with the channel font at points (0: the default font, whose family is
    // then kept for the other sizes), has the three speakers say a line each and checks how each
    // is shown; stops quor.
    void showAt(int points)
    {
        SCOPED_TRACE(testing::Message() << points << " pt (0: the default)");
        QVariantMap preferences{{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}};
        if (points > 0) {
            ASSERT_FALSE(m_family.isEmpty()) << "the default font's family was not read";
            preferences.insert(QStringLiteral("ChannelViewFont"),
                               QVariantMap{{QStringLiteral("Family"), m_family}, {QStringLiteral("Size"), double(points)}});
        }
        ASSERT_TRUE(quor.writePreferences(preferences));
        const QString joinLine = QStringLiteral("-!- quor [");
        const qsizetype joinsBefore = irssi->windowLog(QStringLiteral("#quor")).count(joinLine);
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
            << why.toStdString();
        ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).count(joinLine) > joinsBefore; }))
            << irssi->logs().toStdString();
        // The channel's own lines end with "Channel synchronized ..." once its members and modes
        // have come. Each speaker speaks after it: a line of the program's coming after one of
        // theirs (at the large sizes one line, that one too, fills the view) would push theirs
        // out of the view before it is read.
        ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("Channel synchronized"), 30000))
            << quor.output().toStdString();

        std::vector<Shown> shown;
        QStringList texts;
        std::vector<IrssiPeer*> all{speakers[0].get(), speakers[1].get(), irssi.get()};
        for (std::size_t i = 0; i < all.size(); ++i) {
            texts.append(QStringLiteral("ok%1%2").arg(points).arg(QChar(char16_t(u'a' + i))));
            all[i]->type(texts.back());
            std::optional<Shown> line = lineShowing(all[i]->nick(), texts.back());
            if (!line)
                quor.screenshot(QStringLiteral("nick-column-%1-not-shown").arg(points));
            ASSERT_TRUE(line) << all[i]->nick().toStdString() << "'s line '" << texts.back().toStdString()
                              << "' was not shown: " << lastSeen.toStdString() << "; irssi's #quor "
                              << (irssi->windowLog(QStringLiteral("#quor")).contains(texts.back()) ? "has" : "lacks")
                              << " it";
            shown.push_back(*line);
        }
        quor.screenshot(QStringLiteral("nick-column-%1").arg(points));
        EXPECT_NE(shown[0].nickText, shown[1].nickText);
        // Nine characters of the font and a colon in less than half the view: the nick column
        // holds them, and the three messages start at the same place, measured from the view's
        // edge. Read again until they do (a line shown while the column was still settling is
        // laid out again); a line scrolled out of the view since counts where it was seen.
        if (10 * shown[0].charWidth < shown[0].viewport.width() / 2) {
            QString starts;
            EXPECT_TRUE(waitUntil([&] {
                starts.clear();
                QSet<int> lefts;
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), texts[i]);
                    const ShownViewLine* line = view ? view->find(texts[i]) : nullptr;
                    const int left = line && !line->match.isNull()
                        ? line->match.left() - view->viewport.left()
                        : shown[std::size_t(i)].message.left() - shown[std::size_t(i)].viewport.left();
                    lefts.insert(left);
                    starts += QStringLiteral("'%1' at %2; ").arg(texts[i]).arg(left);
                }
                return lefts.size() == 1;
            }, 10000)) << starts.toStdString();
        }

        quor.sendSignal(SIGTERM);
        ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
        if (points == 0) {
            const QVariantMap font = quor.readPreferences().value(QStringLiteral("ChannelViewFont")).toMap();
            m_family = font.value(QStringLiteral("Family")).toString();
        }
    }

private:
    struct Shown {
        QString nickText; // the line's text up to its colon
        QRect nick;
        QRect message;
        QRect viewport;
        int charWidth = 0;
    };

    // The line of nick holding text once #quor's view shows it with its nick whole inside the
    // view and its message clear of the nick; none when it never did (lastSeen says what the last
    // asking found: that line's place, or the view's last lines when it was not among them).
    std::optional<Shown> lineShowing(const QString& nick, const QString& text)
    {
        std::optional<Shown> found;
        lastSeen = QStringLiteral("the program never answered");
        waitUntil([&] {
            const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), text);
            const ShownViewLine* line = view ? view->find(text) : nullptr;
            if (!line) {
                lastSeen = view ? QStringLiteral("not in #quor's view (%1, %2 lines shown, the last: '%3')")
                                      .arg(view->following ? QStringLiteral("following") : QStringLiteral("not following"))
                                      .arg(view->lines.size())
                                      .arg(view->lines.isEmpty() ? QString() : view->lines.back().text)
                                : QStringLiteral("no view shows #quor");
                return false;
            }
            lastSeen = QStringLiteral("'%1' nick %2,%3 %4x%5 message %6,%7 in a view %8..%9")
                           .arg(line->text)
                           .arg(line->nick.x())
                           .arg(line->nick.y())
                           .arg(line->nick.width())
                           .arg(line->nick.height())
                           .arg(line->match.x())
                           .arg(line->match.y())
                           .arg(view->viewport.left())
                           .arg(view->viewport.right());
            const bool whole = line->text.startsWith(nick + QLatin1Char(':')) && !line->nick.isNull()
                && line->nick.left() >= view->viewport.left() && line->nick.right() <= view->viewport.right();
            const bool clear = !line->match.isNull()
                && (line->match.left() >= line->nick.right() || line->match.top() >= line->nick.bottom());
            if (!whole || !clear)
                return false;
            found = Shown{line->text.section(QLatin1Char(':'), 0, 0), line->nick, line->match, view->viewport,
                          view->charWidth};
            return true;
        }, 20000);
        return found;
    }

    std::vector<std::unique_ptr<IrssiPeer>> speakers;
    QString m_family;
    QString lastSeen;
};

} // namespace

// Each case starts with the default font (its family is read from what the program stored) and
// goes on through a range of the sizes the preferences offer (4 to 96 points): every size up to
// the default's neighbours, then on in the steps a font menu offers, to the largest.
TEST_F(QuorNickColumnPeersTest, SmallSizesShowNineCharacterNicksWholeAndApart)
{
    for (const int points : {0, 4, 5, 6, 7, 8}) {
        showAt(points);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(QuorNickColumnPeersTest, SizesAroundTheDefaultShowNineCharacterNicksWholeAndApart)
{
    for (const int points : {0, 9, 10, 11, 12, 13, 14}) {
        showAt(points);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(QuorNickColumnPeersTest, LargerSizesShowNineCharacterNicksWholeAndApart)
{
    for (const int points : {0, 16, 18, 20, 24, 28, 32}) {
        showAt(points);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(QuorNickColumnPeersTest, TheLargestSizesShowNineCharacterNicksWholeAndApart)
{
    for (const int points : {0, 36, 48, 64, 72, 96}) {
        showAt(points);
        if (HasFatalFailure())
            return;
    }
}

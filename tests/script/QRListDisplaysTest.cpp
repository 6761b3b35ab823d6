// The listings commands print: banners, column widths (texts cut to them), the empty-list lines
// and the three-to-a-line name grid of the plug-ins (HELP's grids are tested through HELP), as the
// display receives them.
#include "ConnectionHarness.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "TestWait.h"
#include "TextAttributes.h"
#include "QRListDisplays.h"

#include <QColor>
#include <QCoreApplication>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Calls the listing methods with small hand-made records and checks the lines that reach the
// display for one raw context. Each message is caught twice: the recorder keeps its text, and the
// fixture's own observer keeps its display attributes. With a single listing shown, the same index
// in both lists means the same line. Call shown() or texts() before looking at the attributes,
// because they let pending events run first.
class QRListDisplaysTest : public testing::Test {
protected:
    QRListDisplaysTest()
    {
        // The display attributes travel in the message record itself.
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            // A payload of another type gives a null pointer and is skipped.
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
                attributes.append((*message)->userInfo());
        });
    }
    // The callback uses this object's members, so it is removed before they are destroyed.
    ~QRListDisplaysTest() override { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }

    QList<PostedNotification> shown()
    {
        QCoreApplication::processEvents();
        return recorder.named(QStringLiteral("MessageNeedDisplay"), context);
    }
    QStringList texts()
    {
        QStringList lines;
        for (const PostedNotification& posted : shown())
            lines.append(posted.text);
        return lines;
    }

    QObject m_observer;
    QList<QVariantMap> attributes;
    NotificationRecorder recorder;
    QuorConnectionController controller;
    // Made by the controller, so it must stay declared after it: members are initialised in order
    // of declaration.
    QRContext* context = controller.addRawContextWithName(QStringLiteral("lists"));
    QRListDisplays lists{*QRUserParser::sharedUserParser()};
};

TEST_F(QRListDisplaysTest, TimersHaveBannersAndColumnsOfTheirWidths)
{
    lists.showTimersList({{QStringLiteral("a-very-long-timer-name"), 2.5, QStringLiteral("msg #c tick")}}, context);
    const QList<PostedNotification> lines = shown();
    ASSERT_EQ(lines.size(), 3);
    // The column widths are 10, 12 and 53 with single blanks between them, 77 characters in all.
    EXPECT_EQ(lines[0].text, QStringLiteral("Timer      Seconds      Command").leftJustified(10 + 1 + 12 + 1 + 53));
    ASSERT_EQ(attributes.size(), 3);
    EXPECT_EQ(attributes[0].value(TextAttributes::BackgroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(attributes[0].value(TextAttributes::ForegroundColor).value<QColor>(), QColor(Qt::white));
    // The name is cut to 10 characters, and 2.5 is printed with six decimals and padded to 12.
    EXPECT_EQ(lines[1].text, QStringLiteral("a-very-lon 2.500000     ") + QStringLiteral("msg #c tick").leftJustified(53));
    // The row carries no attributes; the blue background belongs to the banners above and below
    // it.
    EXPECT_TRUE(attributes[1].isEmpty());
    EXPECT_EQ(lines[2].text, QStringLiteral("End of Timer list").leftJustified(72));
    EXPECT_EQ(attributes[2].value(TextAttributes::BackgroundColor).value<QColor>(), QColor(Qt::blue));
}

TEST_F(QRListDisplaysTest, EmptyListsSayItAndLongNamesAreCut)
{
    lists.showTimersList({}, context);
    lists.showProcessList({{4242, QStringLiteral("a-logical-name-too-long"), QStringLiteral("/bin/sh")}, {7, {}, QStringLiteral("/bin/cat")}},
                          context);
    lists.showProcessList({}, context);
    lists.showNotifies({{QStringLiteral("bob"), QStringLiteral("b@host"), false, {}, false, std::nullopt}}, context);
    lists.showNotifies({}, context);
    lists.showRunningAppleScript({}, context);
    lists.showIgnoranceList({QStringLiteral("stranger")}, context);
    // All the listings are read back together, so the checks look for lines anywhere and say
    // nothing about their order.
    const QStringList lines = texts();
    EXPECT_TRUE(lines.contains(QStringLiteral("the timers list is empty")));
    // The number takes 6 columns and the name 12, so "a-logical-name-too-long" ends at
    // "a-logical-na". An empty name is replaced by "<no name>".
    EXPECT_TRUE(lines.contains(QStringLiteral("4242   a-logical-na ") + QStringLiteral("/bin/sh").leftJustified(52)));
    EXPECT_TRUE(lines.contains(QStringLiteral("7      <no name>    ") + QStringLiteral("/bin/cat").leftJustified(52)));
    EXPECT_TRUE(lines.contains(QStringLiteral("no process running")));
    // The 12 columns between the two No fields are blank because the record has no name there, and
    // a missing date reads "Never connected".
    EXPECT_TRUE(lines.contains(QStringLiteral("bob!b@host").leftJustified(27) + QStringLiteral(" No                ")
                               + QStringLiteral("No   ") + QStringLiteral("Never connected").leftJustified(25)))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("the notifies list is empty")));
    EXPECT_TRUE(lines.contains(QStringLiteral("End of Notifies list").leftJustified(76)));
    EXPECT_TRUE(lines.contains(QStringLiteral("no applescript running")));
    EXPECT_TRUE(lines.contains(QStringLiteral("stranger is not in the ignorance list!")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Nick/user@host              MSGS PUBL INVI NOTI CTCP WALL WALL NOTE CRAP")));
}

// Sets the process's time zone for the test's life; the one before comes back after.
class LocalTimeZone {
public:
    // Whether TZ was set is kept apart from its value, as qgetenv returns an empty array both for
    // an unset variable and for an empty one.
    explicit LocalTimeZone(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the variable alone may not reach its local
        // time functions.
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_before;
};

TEST_F(QRListDisplaysTest, NotifyConnectionDateIsShownInLocalTime)
{
    // Must stay a named object: a temporary would restore the old zone before the list is printed.
    const LocalTimeZone india("Asia/Kolkata"); // UTC+05:30 all year
    // 03:04:05 UTC plus 5:30 is 08:34:05 on the same day. The half hour also shows up a conversion
    // that handles whole hours only.
    const QDateTime seen(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    lists.showNotifies({{QStringLiteral("bob"), QStringLiteral("b@host"), true, QStringLiteral("Bob"), false, seen}}, context);
    const QStringList lines = texts();
    ASSERT_EQ(lines.size(), 3);
    // The widths and blanks before the date add up to 51, where the last column starts.
    EXPECT_EQ(lines[1].mid(27 + 1 + 4 + 1 + 12 + 1 + 4 + 1), QStringLiteral("02 Jan 08:34:05").leftJustified(25));
}

TEST_F(QRListDisplaysTest, PluginNamesComeThreeToALinePaddedTo16)
{
    // Names are given out of order, zap before ask and sum before a-function, and come out sorted
    // within each kind.
    lists.showPluginCommandsAndFunctions({{QStringLiteral("Tools"), QStringLiteral("t"), {}, {QStringLiteral("zap"), QStringLiteral("ask")},
                                           {QStringLiteral("sum"), QStringLiteral("a-function-name-too-long")}}},
                                         context);
    const QStringList lines = texts();
    ASSERT_EQ(lines.size(), 3);
    // The empty function prefix is shown as None.
    EXPECT_EQ(lines[0], QStringLiteral("Plug-In: Tools - Cmds Prefix: t - Fncs Prefix: None"));
    // The grid is one message with line breaks inside. A cell is 16 wide including its mark, so 13
    // characters are left for the name and a longer one is cut there. Commands come before
    // functions, and three cells fill a line, which puts sum alone on the second with its padding
    // kept.
    EXPECT_EQ(lines[2], QStringLiteral("\n(/)ask          (/)zap          ($)a-function-na\n($)sum          \n"));
}

} // namespace

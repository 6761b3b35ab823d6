// The reader of a server's TIME text: the shapes servers write, and texts it must refuse rather
// than misread.
#include "ServerTime.h"

#include <gtest/gtest.h>

namespace {

// Expected values are given in UTC, so a case with an offset has it already worked in: 13:14:15
// -0500 is written as 18:14:15.
QDateTime serverUtc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

TEST(ServerTime, ReadsTheWordOrderOfTheTimeReply)
{
    // An offset east of UTC is subtracted and can move the date back: 1:02 +05:30 on December 12
    // is 19:32 on December 11. Zone names work the same way, so 10:00 EDT is 14:00 and 10:00 CEST
    // is 8:00.
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        // ngircd's text once the reply handler dropped "--" and the zone's colon.
        {"Saturday December 12 2026 13:14 +0000", serverUtc(2026, 12, 12, 13, 14)},
        {"Sat Dec 12 2026 13:14:15 -0500", serverUtc(2026, 12, 12, 18, 14, 15)},
        {"saturday DECEMBER 12 2026 1:02 +05:30", serverUtc(2026, 12, 11, 19, 32)},
        {"Wed Sept 2 2026 23:59:59 +01", serverUtc(2026, 9, 2, 22, 59, 59)},
        {"Friday July 4 2025 10:00 UTC", serverUtc(2025, 7, 4, 10, 0)},
        {"Friday July 4 2025 10:00 GMT", serverUtc(2025, 7, 4, 10, 0)},
        {"Friday July 4 2025 10:00 EDT", serverUtc(2025, 7, 4, 14, 0)},
        {"Friday July 4 2025 10:00 CEST", serverUtc(2025, 7, 4, 8, 0)},
        {"Thursday February 29 2024 00:00 Z", serverUtc(2024, 2, 29, 0, 0)},
        {"  Saturday   December 12 2026   13:14   +0000 ", serverUtc(2026, 12, 12, 13, 14)},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> parsed = ServerTime::parse(QString::fromUtf8(c.text));
        // This has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->toUTC(), c.expected) << c.text << " " << parsed->toString(Qt::ISODate).toStdString();
    }
}

TEST(ServerTime, WithoutAZoneTheTimeIsLocal)
{
    // With no zone in the text there is no fixed instant to expect, so the time spec and the clock
    // fields are checked instead, which read the same in whatever zone the test runs.
    const std::optional<QDateTime> parsed = ServerTime::parse(u"Saturday December 12 2026 13:14");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(parsed->date(), QDate(2026, 12, 12));
    EXPECT_EQ(parsed->time(), QTime(13, 14));
}

TEST(ServerTime, RefusesWhatItCannotReadWhole)
{
    // Several texts sit just past a limit: hour 24, minute 60, day 32, an offset of 75 minutes.
    // February 29 is refused for 2025 but read for 2024 above, so the day is checked against its
    // month and year.
    const char* const texts[] = {
        "",
        "1765545240",
        "Saturday December 12 2026",            // no time
        "December 12 2026 13:14 +0000",          // no day name
        "Caturday December 12 2026 13:14 +0000", // not a day
        "Saturday Smarch 12 2026 13:14 +0000",
        "Saturday De 12 2026 13:14 +0000",       // too short to be a month
        "Saturday December 32 2026 13:14 +0000",
        "Friday February 29 2025 13:14 +0000",   // not a leap year
        "Saturday December 12 2026 24:00 +0000",
        "Saturday December 12 2026 13:60 +0000",
        "Saturday December 12 2026 13:5 +0000",
        "Saturday December 12 2026 13 +0000",
        "Saturday December 12 20266 13:14 +0000",
        "Saturday December 12 2026 13:14 +2500",
        "Saturday December 12 2026 13:14 +0075",
        "Saturday December 12 2026 13:14 XYZ",
        "Saturday December 12 2026 13:14 +0000 extra",
        "Saturday December -1 2026 13:14 +0000",
        "Saturday December １２ 2026 13:14 +0000", // digits outside ASCII
    };
    // EXPECT lets the loop go on, so one run names every text that was wrongly accepted.
    for (const char* text : texts)
        EXPECT_FALSE(ServerTime::parse(QString::fromUtf8(text))) << text;
}

} // namespace

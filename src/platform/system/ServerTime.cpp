/*
 * Turns a line of words into a QDateTime by position: parse() splits the text at spaces and hands
 * each word to the reader for its place, nameIndex() for names, digits() for numbers, readTime()
 * and readZone() for the last two. A reader that cannot take its word says so in its result, and
 * parse() then gives no value instead of a partial date. The name tables are lower case because
 * words are lowered before they are compared.
 */
#include "ServerTime.h"

#include <QList>
#include <QStringTokenizer>
#include <array>

namespace ServerTime {

namespace {

constexpr std::array<const char*, 7> DayNames = {"monday", "tuesday", "wednesday", "thursday",
                                                 "friday", "saturday", "sunday"};
constexpr std::array<const char*, 12> MonthNames = {"january", "february", "march",     "april",
                                                    "may",     "june",     "july",      "august",
                                                    "september", "october", "november", "december"};

struct NamedZone {
    const char* name;
    int offsetMinutes;
};
constexpr std::array<NamedZone, 16> NamedZones = {{
    {"utc", 0}, {"gmt", 0}, {"ut", 0}, {"z", 0},
    {"est", -300}, {"edt", -240}, {"cst", -360}, {"cdt", -300},
    {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420},
    {"cet", 60}, {"cest", 120}, {"met", 60}, {"mest", 120},
}};

// A name in full, or its first three letters or more ("Sat", "Sept"): the index, or -1.
template <std::size_t N>
int nameIndex(QStringView word, const std::array<const char*, N>& names)
{
    // Three letters tell the names in each table apart ("mar", "may"); with two, the first match
    // would win wrongly.
    if (word.size() < 3)
        return -1;
    const QString lower = word.toString().toLower();
    for (std::size_t i = 0; i < N; ++i) {
        const QLatin1String name(names[i]);
        if (lower.size() <= name.size() && name.startsWith(lower))
            return int(i);
    }
    return -1;
}

// Only ASCII digits, 1 to maxDigits of them.
std::optional<int> digits(QStringView word, int maxDigits)
{
    // The length limit also keeps the sum below from overflowing: callers allow four digits at
    // most, so 9999.
    if (word.isEmpty() || word.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : word) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::optional<QTime> readTime(QStringView word)
{
    const QList<QStringView> parts = word.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const std::optional<int> hours = digits(parts.at(0), 2);
    // Minutes and seconds need both digits, hours do not: "9:05" is read, "9:5" is not.
    const std::optional<int> minutes = parts.at(1).size() == 2 ? digits(parts.at(1), 2) : std::nullopt;
    std::optional<int> seconds = 0;
    if (parts.size() == 3)
        seconds = parts.at(2).size() == 2 ? digits(parts.at(2), 2) : std::nullopt;
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    // digits() lets 0 to 99 through; the ranges are checked here, so "24:00" and "23:59:60" fail.
    const QTime time(*hours, *minutes, *seconds);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// Minutes east of UTC.
std::optional<int> readZone(QStringView word)
{
    if (word.startsWith(u'+') || word.startsWith(u'-')) {
        const int sign = word.startsWith(u'-') ? -1 : 1;
        QString rest = word.mid(1).toString();
        rest.remove(u':');
        std::optional<int> hours;
        int minutes = 0;
        if (rest.size() == 2) {
            hours = digits(rest, 2);
        } else if (rest.size() == 4) {
            hours = digits(QStringView(rest).left(2), 2);
            const std::optional<int> m = digits(QStringView(rest).mid(2), 2);
            if (!m || *m > 59)
                return std::nullopt;
            minutes = *m;
        }
        // A length other than two or four leaves hours unset, so "+530" and "+5:30" end here.
        if (!hours || *hours > 14)
            return std::nullopt;
        // The sign covers the minutes too: "-0530" gives -(5 * 60 + 30) = -330.
        return sign * (*hours * 60 + minutes);
    }
    const QString lower = word.toString().toLower();
    for (const NamedZone& zone : NamedZones) {
        if (lower == QLatin1String(zone.name))
            return zone.offsetMinutes;
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    QList<QStringView> words;
    for (QStringView word : qTokenize(text, u' ', Qt::SkipEmptyParts))
        words.append(word);
    if (words.size() < 5 || words.size() > 6)
        return std::nullopt;
    // Needs only to be a day name: the date is built from the next three words and is not compared
    // with it.
    if (nameIndex(words.at(0), DayNames) < 0)
        return std::nullopt;
    const int month = nameIndex(words.at(1), MonthNames);
    const std::optional<int> day = digits(words.at(2), 2);
    const std::optional<int> year = digits(words.at(3), 4);
    const std::optional<QTime> time = readTime(words.at(4));
    if (month < 0 || !day || !year || !time)
        return std::nullopt;
    // nameIndex() counts from 0 and QDate from 1: "Dec" is 11, so month 12. isValid() then turns
    // down days such as February 30.
    const QDate date(*year, month + 1, *day);
    if (!date.isValid())
        return std::nullopt;
    if (words.size() == 5)
        return QDateTime(date, *time, Qt::LocalTime);
    const std::optional<int> zone = readZone(words.at(5));
    if (!zone)
        return std::nullopt;
    // Qt takes the offset in seconds: -330 minutes become -19800.
    return QDateTime(date, *time, Qt::OffsetFromUTC, *zone * 60);
}

} // namespace ServerTime

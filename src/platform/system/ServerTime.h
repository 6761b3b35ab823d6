#pragma once
// Reads the clock text of an IRC server's TIME reply, once the reply handler has put its words in
// the order day name, month, day, year, time, zone ("Saturday December 12 2026 13:14 +0000").
// Linux has no natural-language date reader, so this reads that one order, in English, the way
// servers write it: day and month names in full or cut to three letters (any case), the time as
// H:MM or H:MM:SS, the zone as an offset (+HHMM, +HH:MM, +HH) or a common abbreviation (UTC, GMT,
// Z, the North American and central European zones). Without a zone the time is local.

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace ServerTime {

// The moment the text names; nullopt when it is not in that order, names an impossible date or
// time, carries words after the zone, or names a zone this reader does not know.
std::optional<QDateTime> parse(QStringView text);

} // namespace ServerTime

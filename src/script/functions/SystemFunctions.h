#pragma once
// The built-in functions over the system: the folders ($homedir $tempdir $quordir), the clock
// ($time $unixtime) and the random numbers ($rand). Times are 64-bit seconds since 1970, so they
// go on past 2038. They keep no state and run on the thread of the script that calls them.
#include <QString>
#include <QStringList>

class QRFunctionTable;
class QRUserParser;
class QRCommand;

namespace SystemFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncHomeDir(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncTempDir(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncQuorDir(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncTime(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncUnixTime(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncRand(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);

// seconds since 1970 as "%a %b %d %H:%M:%S %Y" in the local time zone, with the English day and
// month names whatever the locale ("Fri Jan 02 00:00:00 1970"); empty when the system cannot
// convert it.
QString formatTime(qint64 seconds);
// The leading 64-bit integer of text (white space, sign, digits; clamped), 0 when it has none.
qint64 leadingInt64(QStringView text);
} // namespace SystemFunctions

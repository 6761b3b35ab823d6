// The built-in functions over the system.
#include "SystemFunctions.h"
#include "FunctionSupport.h"
#include "Paths.h"
#include "QRFunctionTable.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <ctime>
#include <limits>

using FunctionSupport::param;
using FunctionSupport::Scope;

namespace SystemFunctions {

namespace {
// Answers script calls about folders, the clock and random numbers by appending text to the
// caller's buffer. Each handler first opens a Scope under its script name and returns true, even
// when it has nothing to add. $time sends its parameter through leadingInt64 and then formatTime,
// which picks its names from the two tables here. registerHandlers ties the handlers to their
// table names.
constexpr const char* DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The bound of $rand without one: 2^31 - 1.
constexpr qint64 DefaultRandomBound = 2147483647;
} // namespace

// Uses localtime_r with a struct of its own, so scripts on several threads do not share a result.
// The range checks come before the name tables are indexed.
QString formatTime(qint64 seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0
        || local.tm_mon > 11)
        return {};
    // tm_year counts from 1900, so 70 prints as 1970; it is widened before the addition so that a
    // far year cannot overflow an int.
    return QString::asprintf("%s %s %02d %02d:%02d:%02d %lld", DayNames[local.tm_wday], MonthNames[local.tm_mon],
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                             static_cast<long long>(local.tm_year) + 1900);
}

// Reading stops at the first character that does not fit: " -12ab" gives -12, "abc" and a lone "-"
// give 0.
qint64 leadingInt64(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // The test comes before the multiplication, so nothing overflows: 9223372036854775808
        // stops at ...807, and further digits keep it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // The magnitude never passes the largest qint64, so negating it cannot overflow.
    return negative ? -magnitude : magnitude;
}

bool fncHomeDir(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$homedir"));
    buffer += QDir::homePath();
    return true;
}

bool fncTempDir(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$tempdir"));
    buffer += QDir::tempPath();
    return true;
}

bool fncQuorDir(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$quordir"));
    // The folder that holds the program's tree (build/ for build/Quor/bin/quor).
    const QString tree = Paths::treeDir();
    // absolutePath drops the last component of the tree path; an empty path adds nothing.
    if (!tree.isEmpty())
        buffer += QFileInfo(tree).absolutePath();
    return true;
}

bool fncTime(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$time"));
    qint64 seconds = leadingInt64(param(params, 0));
    // 0 stands for "now", and so does text without a leading number; a negative number is kept and
    // means a time before 1970.
    if (seconds == 0)
        seconds = QDateTime::currentSecsSinceEpoch();
    buffer += formatTime(seconds);
    return true;
}

bool fncUnixTime(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$unixtime"));
    buffer += QString::number(QDateTime::currentSecsSinceEpoch());
    return true;
}

bool fncRand(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$rand"));
    const std::optional<int> given = FunctionSupport::intParam(params, 0);
    // A non-negative draw modulo a negative bound lies below its magnitude; a bound of 0 has no
    // draw at all and gives "0".
    const qint64 bound = given ? qAbs(qint64(*given)) : DefaultRandomBound;
    // The bound itself is never drawn: 6 and -6 both give 0 to 5. Widening before qAbs lets the
    // lowest int, -2147483648, become 2147483648.
    const quint64 value = bound > 0 ? QRandomGenerator::global()->bounded(quint64(bound)) : 0;
    buffer += QString::number(value);
    return true;
}

// Table names are upper case and have no "$", unlike the Scope labels.
void registerHandlers(QRFunctionTable& table)
{
    table.registerFunction(QStringLiteral("HOMEDIR"), fncHomeDir);
    table.registerFunction(QStringLiteral("TEMPDIR"), fncTempDir);
    table.registerFunction(QStringLiteral("QUORDIR"), fncQuorDir);
    table.registerFunction(QStringLiteral("TIME"), fncTime);
    table.registerFunction(QStringLiteral("UNIXTIME"), fncUnixTime);
    table.registerFunction(QStringLiteral("RAND"), fncRand);
}

} // namespace SystemFunctions

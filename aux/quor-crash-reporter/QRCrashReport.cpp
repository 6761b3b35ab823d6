/*
 * Text functions without state: cutLastReport() takes the last report out of a log, and mailBody()
 * sets it under the user's words, of which the description has first been through
 * shortDescription().
 */
#include "QRCrashReport.h"

#include "CrashLog.h"

namespace QRCrashReport {

QString cutLastReport(const QString& log)
{
    if (log.isEmpty())
        return NotAvailable;
    const qsizetype start = log.lastIndexOf(QLatin1String(CrashLog::HostNameLabel));
    if (start < 0)
        return NotAvailable;
    for (const char* marker : CrashLog::ThreadStateMarkers) {
        const qsizetype end = log.lastIndexOf(QLatin1String(marker));
        // A marker the log lacks is passed over; the first one present decides. With it at 900 and
        // the host name at 400, 500 characters are cut.
        if (end < 0)
            continue;
        if (end < start)
            return NotAvailable;
        return log.mid(start, end - start);
    }
    return NotAvailable;
}

QString shortDescription(const QString& text)
{
    if (text.size() <= MaxShortDescriptionLength)
        return text;
    // Never half of a character that takes two UTF-16 units.
    qsizetype cut = MaxShortDescriptionLength;
    // If units 299 and 300 are one character, the cut moves from 300 to 299.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

QString mailBody(const QString& email, const QString& description, const QString& explanation, const QString& report)
{
    // Each piece has its own arg() call, so a "%1" in the user's words stays as typed.
    return QStringLiteral("**********\n") + QStringLiteral("Email: %1\n").arg(email)
           + QStringLiteral("Description: %1\n").arg(description) + QStringLiteral("Explanation: %1\n").arg(explanation)
           + QStringLiteral("**********\n\n") + QStringLiteral("Crash Log Report:\n%1\n").arg(report);
}

} // namespace QRCrashReport

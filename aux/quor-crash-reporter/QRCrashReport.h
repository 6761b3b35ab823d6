#pragma once
// What the crash reporter makes of a crash log: the last report cut out of it, and the mail that
// carries it. No windows, no files.

#include <QString>

namespace QRCrashReport {

// The text that stands for a report that cannot be found.
inline const QString NotAvailable = QStringLiteral("Crash Report not available");
inline const QString MailSubject = QStringLiteral("Quor Crash Reporter - Report");
// The longest short description sent, in characters.
constexpr int MaxShortDescriptionLength = 300;

// The last report of log: from its last "Host Name:" up to, not including, the thread-state
// marker that follows it (this processor's, else another known one), so the registers are left
// out. NotAvailable when log is empty, lacks either, or has no marker after its last "Host Name:".
QString cutLastReport(const QString& log);

// The short description as sent: its first MaxShortDescriptionLength characters.
QString shortDescription(const QString& text);

// The mail's body.
QString mailBody(const QString& email, const QString& shortDescription, const QString& explanation,
                 const QString& report);

} // namespace QRCrashReport

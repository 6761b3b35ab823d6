#pragma once
// The program's own keys on attributed text: styles of the input line, and the marks the display
// puts on each line (sender, time, highlights) that the buffer, the log and the gutter read back.
// Drawing attributes (font, colours, underline, link) are the keys of TextAttributes.

#include <QString>

// Input-line styles.
inline const QString QRBold = QStringLiteral("QRBold");               // number, non-zero = bold
inline const QString QRReverse = QStringLiteral("QRReverse");         // number, non-zero = reverse
inline const QString QRForeground = QStringLiteral("QRForeground");   // IRC colour index + 1; 0 = none
inline const QString QRBackground = QStringLiteral("QRBackground");   // IRC colour index + 1; 0 = none

// Display-line marks.
inline const QString QRDate = QStringLiteral("QRDate");               // number, seconds since 1970
inline const QString QRNickName = QStringLiteral("QRNickName");       // string, the sender's nick
inline const QString QRNickLength = QStringLiteral("QRNickLength");   // number, nick prefix length
inline const QString QRNoColon = QStringLiteral("QRNoColon");         // "1": no colon after the nick
inline const QString QROwnMessage = QStringLiteral("QROwnMessage");   // "1": sent by the user
inline const QString QRStatusImage = QStringLiteral("QRStatusImage"); // name of the status icon
// Any value: the line is a highlight not yet read (the context counts these).
inline const QString QRHighlightMessageActionMarkAsUnRead =
    QStringLiteral("QRHighlightMessageActionMarkAsUnRead");
// Any value: highlight marks drawn in the gutter.
inline const QString QRHighlightMessageAction = QStringLiteral("QRHighlightMessageAction");
inline const QString QRHighlightPrivateMessage = QStringLiteral("QRHighlightPrivateMessage");
inline const QString QRHighlightNoticeMessage = QStringLiteral("QRHighlightNoticeMessage");
inline const QString QRHighlightCTCPAction = QStringLiteral("QRHighlightCTCPAction");
// URL or string: the item under the mouse, set while it is there.
inline const QString QRLink = QStringLiteral("QRLink");

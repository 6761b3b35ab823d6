#pragma once
// Keys of the display attributes that text views draw from an AttributedText. The program's own
// marks (nick, date, highlight, input-line colours ...) have keys of their own in the core layer.

#include <QString>

namespace TextAttributes {

// QFont the run is drawn in.
inline const QString Font = QStringLiteral("Font");
// QColor of the glyphs.
inline const QString ForegroundColor = QStringLiteral("ForegroundColor");
// QColor behind the glyphs.
inline const QString BackgroundColor = QStringLiteral("BackgroundColor");
// int: 0 none, 1 single line.
inline const QString UnderlineStyle = QStringLiteral("UnderlineStyle");
// QUrl or QString the run links to.
inline const QString Link = QStringLiteral("Link");
// Marks an inline object (image, icon) standing at a U+FFFC character; the value names it.
inline const QString Attachment = QStringLiteral("Attachment");

} // namespace TextAttributes

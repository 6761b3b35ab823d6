#pragma once
// How the input line's text attributes live in its document: the style keys (QRBold, the
// underline style and QRReverse as "1"/"0", QRForeground and QRBackground as IRC colour index + 1,
// 0 for none) are user properties of each character format beside what they draw (the line's
// font or its bold variant, the preference colours, the underline). These read a document back as
// attributed text and write attributed text into one. Main thread only.

#include "AttributedText.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;

namespace QRInputTextFormat {

enum Property {
    BoldProperty = QTextFormat::UserProperty + 1,
    UnderlineProperty,
    ReverseProperty,
    ForegroundProperty,
    BackgroundProperty,
};

// The drawn colour of a foreground index (0: the preferences' standard text colour) and of a
// background index (0: none, an invalid colour).
QColor foregroundColor(int index);
QColor backgroundColor(int index);

// The style keys and drawn attributes a format carries (keys it lacks are left out).
AttributedText::Attributes attributesForFormat(const QTextCharFormat& format);
// A format from the style keys of attributes, drawn in lineFont (bold variant for bold) and the
// current preference colours. Attributes without style keys (text styled for display) take them
// from their bold font and their IRC colours.
QTextCharFormat formatForAttributes(const AttributedText::Attributes& attributes, const QFont& lineFont);

// The document's text (blocks joined by '\n', which takes the attributes of the block's last
// character) with the attributes of every fragment.
AttributedText attributedText(const QTextDocument* document);
// Inserts text at cursor, each run in the format of its style keys.
void insertAttributedText(QTextCursor& cursor, const AttributedText& text, const QFont& lineFont);

} // namespace QRInputTextFormat

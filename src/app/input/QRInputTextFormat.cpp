/*
 * Translates between the character formats of the input line's document and attributed text, in
 * both directions. A style lives in a format twice: as a custom property naming it and as the font
 * or colour that draws it. Reading copies whatever is present; writing settles the named styles
 * first and derives the drawing from them, so the two agree. attributedText and
 * insertAttributedText apply this to whole texts and also map document blocks to newlines and
 * back.
 */
#include "QRInputTextFormat.h"

#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace QRInputTextFormat {

namespace {

bool isOn(const QVariant& value)
{
    // Accepts the string "1" and non-string values that convert to a nonzero number, such as true.
    // Other strings, "2" included, and a missing value are off.
    return value.toString() == QLatin1String("1") || (value.typeId() != QMetaType::QString && value.toInt() != 0);
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QColor foregroundColor(int index)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // 0 means no colour chosen and gives the standard text colour; index 3 is colour 2 of the
    // preferences.
    if (index <= 0)
        return preferences->standardColor();
    return preferences->colorAtIndex(index - 1);
}

QColor backgroundColor(int index)
{
    if (index <= 0)
        return QColor();
    return QuorPreferences::sharedPreferences()->colorAtIndex(index - 1);
}

AttributedText::Attributes attributesForFormat(const QTextCharFormat& format)
{
    // A property that was not set adds no key, so "not stated" stays distinct from an explicit
    // "0".
    AttributedText::Attributes attributes;
    if (format.hasProperty(BoldProperty))
        attributes.insert(QRBold, format.property(BoldProperty).toString());
    if (format.hasProperty(UnderlineProperty))
        attributes.insert(TextAttributes::UnderlineStyle, format.property(UnderlineProperty).toString());
    if (format.hasProperty(ReverseProperty))
        attributes.insert(QRReverse, format.property(ReverseProperty).toString());
    if (format.hasProperty(ForegroundProperty))
        attributes.insert(QRForeground, format.property(ForegroundProperty).toInt());
    if (format.hasProperty(BackgroundProperty))
        attributes.insert(QRBackground, format.property(BackgroundProperty).toInt());
    if (format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontWeight))
        attributes.insert(TextAttributes::Font, format.font());
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        attributes.insert(TextAttributes::ForegroundColor, format.foreground().color());
    // A brush without a style paints nothing, so its colour must not be reported as a background.
    if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
        attributes.insert(TextAttributes::BackgroundColor, format.background().color());
    return attributes;
}

// Text styled for display (the message formatter's) carries only what it draws: its style keys
// are read back from the bold font and the IRC colours.
AttributedText::Attributes withStyleKeys(AttributedText::Attributes attributes)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // A key already present wins over what the font shows; the font is consulted only when the key
    // is missing.
    if (!attributes.contains(QRBold) && attributes.contains(TextAttributes::Font))
        attributes.insert(QRBold, flag(attributes.value(TextAttributes::Font).value<QFont>().bold()));
    const auto colorKey = [&](const QString& drawn, const QString& key) {
        if (attributes.contains(key) || !attributes.contains(drawn))
            return;
        const QColor color = attributes.value(drawn).value<QColor>();
        // The standard colour means no choice was made. Without this check, an IRC colour that
        // happens to equal it would become an explicit one.
        if (color == preferences->standardColor())
            return;
        const int index = preferences->indexForIRCColor(color);
        // Keys count from 1 because 0 is "none": a match at colour 4 becomes key 5, which
        // foregroundColor turns back into colour 4.
        if (index >= 0)
            attributes.insert(key, index + 1);
    };
    colorKey(TextAttributes::ForegroundColor, QRForeground);
    colorKey(TextAttributes::BackgroundColor, QRBackground);
    return attributes;
}

QTextCharFormat formatForAttributes(const AttributedText::Attributes& given, const QFont& lineFont)
{
    // Must come first: the steps below look at the style keys, and text that carries only its
    // drawing would lose bold and colours.
    const AttributedText::Attributes attributes = withStyleKeys(given);
    QTextCharFormat format;
    const bool bold = isOn(attributes.value(QRBold));
    if (attributes.contains(QRBold))
        format.setProperty(BoldProperty, flag(bold));
    // Starts from the line's own font, so family and size of inserted text are dropped and bold
    // alone carries over.
    QFont font = lineFont;
    font.setBold(bold);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    if (attributes.contains(TextAttributes::UnderlineStyle)) {
        const bool underline = isOn(attributes.value(TextAttributes::UnderlineStyle));
        format.setProperty(UnderlineProperty, flag(underline));
        format.setFontUnderline(underline);
    }
    if (attributes.contains(QRReverse))
        format.setProperty(ReverseProperty, flag(isOn(attributes.value(QRReverse))));
    // The colours it draws are always the colours it names (none: 0).
    const int foreground = attributes.value(QRForeground).toInt();
    // A missing key reads as 0, so text drawn in a colour outside the IRC colours gets the
    // standard one.
    format.setProperty(ForegroundProperty, foreground);
    format.setForeground(foregroundColor(foreground));
    const int background = attributes.value(QRBackground).toInt();
    format.setProperty(BackgroundProperty, background);
    // For 0 no brush is set, which keeps the line's own background visible.
    if (background > 0)
        format.setBackground(backgroundColor(background));
    return format;
}

AttributedText attributedText(const QTextDocument* document)
{
    AttributedText text;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // An empty block has no fragments, so the newline after it takes its style from the
        // block's own character format.
        AttributedText::Attributes last = attributesForFormat(block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            // Kept beyond the loop: the newline that ends the block continues the style of its
            // last fragment.
            last = attributesForFormat(fragment.charFormat());
            // Inside a block the text holds no separators; a line separator typed as such is a
            // line break of the sent text too.
            QString chars = fragment.text();
            chars.replace(QChar::LineSeparator, u'\n');
            text.append(chars, last);
        }
        // Newlines go between blocks, not after the last one: blocks "a", "" and "b" give
        // "a\n\nb".
        if (block.next().isValid())
            text.append(QStringLiteral("\n"), last);
    }
    return text;
}

void insertAttributedText(QTextCursor& cursor, const AttributedText& text, const QFont& lineFont)
{
    for (const AttributedText::Run& run : text.runs()) {
        const QTextCharFormat format = formatForAttributes(run.attributes, lineFont);
        const QString chars = text.string().mid(run.range.location, run.range.length);
        // split keeps empty parts, so each newline yields exactly one new block: "a\n\nb" gives
        // "a", "" and "b", hence two blocks and two insertions.
        const QStringList lines = chars.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(QTextBlockFormat(), format);
            if (!lines.at(i).isEmpty())
                cursor.insertText(lines.at(i), format);
        }
    }
}

} // namespace QRInputTextFormat

#pragma once
// IRC styles travel as in-band control characters: 02 bold, 03 colour ("03fg[,bg]", each one
// or two digits; 03 alone ends colouring), 0F plain, 16 reverse, 1F underline. These turn such
// text into attributed text for display, turn the styled input line back into control-coded
// text, and shorten a string to a pixel width.

#include "AttributedText.h"
#include "IRCPalette.h"

#include <QFont>
#include <QStringView>

#include <array>
#include <optional>
#include <QString>

namespace QuorExtension {

// The control characters understood by the decoder.
inline constexpr char16_t IRCBold = 0x02;
inline constexpr char16_t IRCColor = 0x03;
inline constexpr char16_t IRCPlain = 0x0F;
inline constexpr char16_t IRCReverse = 0x16;
inline constexpr char16_t IRCUnderline = 0x1F;

// The text without its control codes, their styles applied as display attributes (font,
// foreground and background colour, underline) on top of base (none: no attributes). A colour
// number is at most two digits, so "\x0312345" is colour 12 before the text "345"; a "," is
// taken as a background separator only when a digit follows it, so no comma of the text is lost.
AttributedText attributedStringWithAttributes(const QString& text,
                                              const AttributedText::Attributes* base,
                                              const IRCPalette& palette);
// The same with the user's IRC colours and input-line font from the shared preference model.
AttributedText attributedStringWithAttributes(const QString& text,
                                              const AttributedText::Attributes* base);

// The text with its control codes removed: the text between codes stays, and after a colour code
// its foreground number (one or two digits) and, when a comma and digits follow it, its background
// number go too. A comma without digits after it is text and stays. Safe on any thread.
QString stringWithoutControlCodes(QStringView text);

// The input line as control-coded text: bold (QRBold), underline (the underline style) and
// colours (QRForeground/QRBackground, IRC index + 1) become codes; reverse and fonts are not sent.
// Styles start afresh on every line. Every receiver sees the same styles as the runs carry:
// after a plain code (used to end colours) bold and underline are written again, and a run
// with a background but no foreground is written as foreground 99 (the default).
QString ircString(const AttributedText& text);

// Shortens string in place to about width pixels in font (none: the application font): its
// leading characters followed by "…" (U+2026), never longer than it was. Strings that fit, and
// widths of 0 or less, are left as they are. Needs a QGuiApplication (without one the string is
// left as it is). Safe on any thread: the font metrics are kept per thread.
void truncateStringToWidth(QString& string, int width, const QFont* font);

// The advances of a font's printable ASCII characters, each measured alone, and what a pair of
// them may add when shaped together: enough to tell, without shaping, that a short text (a nick)
// certainly fits a width, by the same rule truncateStringToWidth follows before it measures. A
// caller that asks this of the same font line after line keeps a copy.
struct AsciiAdvances {
    std::array<qreal, 95> advance{};
    qreal pairSlack = 0;
    bool usable = false;  // read from a font whose spacing and capitals leave the advances alone
    bool uniform = false; // every character as wide and never kerned: sums are exact widths

    // The sum of string's advances with the slack (exact when uniform); none when string holds
    // anything but printable ASCII or the advances are not usable.
    std::optional<qreal> width(QStringView string) const;
    // True only when string certainly fits width (truncateStringToWidth leaves it as it is).
    bool certainlyFits(QStringView string, int width) const
    {
        const std::optional<qreal> sum = this->width(string);
        return sum && *sum <= width;
    }
};
// The advances of font on this thread (not usable without a QGuiApplication).
AsciiAdvances asciiAdvances(const QFont& font);

} // namespace QuorExtension

// Control-coded text from the network: decode arbitrary bytes (as UTF-8 and as Latin-1, with and
// without a base), encode the styles back as the input line would, and decode the result again.
// Nothing may crash, read out of range, or lose a character of the text.
#include "IRCControlCodes.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QFont>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

using namespace QuorExtension;

namespace {

const IRCPalette& palette()
{
    static const IRCPalette p = [] {
        IRCPalette result;
        for (int i = 0; i < 16; ++i)
            result.colors[std::size_t(i)] = QColor(i * 15, 255 - i * 15, 100 + i);
        result.boldFont = QFont(QStringLiteral("DejaVu Sans"), 12);
        result.boldFont.setBold(true);
        return result;
    }();
    return p;
}

int indexOf(const QVariant& colour)
{
    const QColor c = colour.value<QColor>();
    for (int i = 0; i < 16; ++i) {
        if (palette().colors[std::size_t(i)] == c)
            return i;
    }
    return -1;
}

// The decoded display styles as the input line's own keys.
AttributedText asInputLine(const AttributedText& decoded)
{
    AttributedText input;
    for (const auto& run : decoded.runs()) {
        AttributedText::Attributes a;
        const int fg = indexOf(run.attributes.value(TextAttributes::ForegroundColor));
        const int bg = indexOf(run.attributes.value(TextAttributes::BackgroundColor));
        if (fg >= 0)
            a.insert(QRForeground, fg + 1);
        if (bg >= 0)
            a.insert(QRBackground, bg + 1);
        if (run.attributes.contains(TextAttributes::Font))
            a.insert(QRBold, 1);
        if (run.attributes.value(TextAttributes::UnderlineStyle).toInt())
            a.insert(TextAttributes::UnderlineStyle, 1);
        input.append(decoded.string().mid(run.range.location, run.range.length), a);
    }
    return input;
}

QString withoutSpaces(QString s)
{
    s.remove(u' ');
    return s;
}

void roundTrip(const QString& text, const AttributedText::Attributes* base)
{
    const AttributedText decoded = attributedStringWithAttributes(text, base, palette());
    const QString encoded = ircString(asInputLine(decoded));
    QString again;
    const QStringList lines = encoded.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            again += u'\n';
        again += attributedStringWithAttributes(lines[i], nullptr, palette()).string();
    }
    // The encoder may put a space after a colour code; nothing else may change.
    if (withoutSpaces(again) != withoutSpaces(decoded.string()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype length = qsizetype(size);
    static const AttributedText::Attributes base{
        {TextAttributes::ForegroundColor, QColor(1, 2, 3)},
        {TextAttributes::UnderlineStyle, 0}};
    roundTrip(QString::fromUtf8(bytes, length), nullptr);
    roundTrip(QString::fromLatin1(bytes, length), &base);
    return 0;
}

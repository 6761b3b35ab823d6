#include "IRCControlCodes.h"

#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <array>
#include <cmath>
#include <forward_list>
#include <memory>
#include <optional>
#include <vector>

namespace QuorExtension {

namespace {

bool isControlCode(char16_t c)
{
    return c == IRCBold || c == IRCColor || c == IRCPlain || c == IRCReverse || c == IRCUnderline;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Thread-local caches hold fonts, which must not outlive the application's font database: the
// main thread's caches are dropped when the application goes (other threads' at their end).
template <class Cache>
Cache& threadCache(std::unique_ptr<Cache>& cache)
{
    if (!cache) {
        cache = std::make_unique<Cache>();
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            qAddPostRoutine([] { Cache::dropMainThreadCache(); });
    }
    return *cache;
}

// The attribute set of a decoded piece is a function of the decoding state, the base and the
// palette. Lines alternate between a few states and most decodes share base and palette, so the
// sets are built once per state and kept per thread while base and palette stay the same:
// building maps per piece would dominate the cost of decoding.
struct DecoderCache {
    struct Entry {
        quint32 key = ~0u;
        AttributedText::Attributes attributes;
    };
    bool valid = false;
    bool hasBase = false;
    AttributedText::Attributes base;
    std::array<QColor, 16> colors;
    QFont boldFont;
    std::array<Entry, 16> entries;
    std::size_t next = 0;
    // Entries a decode in progress points to (one bit each): those are not reused before it ends.
    quint32 inUse = 0;
    // The pieces of the line being decoded, kept to save an allocation per line.
    std::vector<AttributedText::Piece> pieces;

    void prepare(const AttributedText::Attributes* newBase, const IRCPalette& palette)
    {
        const bool same = valid && hasBase == (newBase != nullptr)
            && (!newBase || base == *newBase) && colors == palette.colors
            && boldFont == palette.boldFont;
        if (same)
            return;
        valid = true;
        hasBase = newBase != nullptr;
        base = newBase ? *newBase : AttributedText::Attributes();
        colors = palette.colors;
        boldFont = palette.boldFont;
        entries.fill(Entry{});
        next = 0;
    }

    static void dropMainThreadCache();
};

thread_local std::unique_ptr<DecoderCache> t_decoderCache;

void DecoderCache::dropMainThreadCache()
{
    t_decoderCache.reset();
}

class Decoder {
public:
    Decoder(const AttributedText::Attributes* base, const IRCPalette& palette)
        : m_cache(threadCache(t_decoderCache)), m_palette(palette)
    {
        m_cache.prepare(base, palette);
        m_cache.inUse = 0;
    }

    AttributedText decode(QStringView text);

private:
    // What the working attribute set was last reset to.
    enum Working { Base = 0, AfterPlain = 1, AfterColorEnd = 2 };

    void readColor(QStringView text, qsizetype& i);
    const AttributedText::Attributes& currentAttributes();
    AttributedText::Attributes buildAttributes() const;
    AttributedText::Attributes workingSet() const;

    DecoderCache& m_cache;
    const IRCPalette& m_palette;
    // Sets of a line with more states than the cache holds (stable addresses, nothing allocated
    // while empty).
    std::forward_list<AttributedText::Attributes> m_overflow;

    Working m_working = Base;
    int m_fg = 1;
    int m_bg = 0;
    bool m_color = false;
    bool m_reverse = false;
    bool m_underline = false;
    bool m_bold = false;
};

AttributedText Decoder::decode(QStringView text)
{
    const qsizetype n = text.size();
    // The characters are gathered into one string and handed over whole with their pieces:
    // copying a line piece by piece costs more than decoding it.
    QString plain(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(plain.data());
    qsizetype length = 0;
    std::vector<AttributedText::Piece>& pieces = m_cache.pieces;
    pieces.clear();
    qsizetype i = 0;
    while (i < n) {
        switch (text[i].unicode()) {
        case IRCBold:
            m_bold = !m_bold;
            ++i;
            break;
        case IRCUnderline:
            m_underline = !m_underline;
            ++i;
            break;
        case IRCReverse:
            m_reverse = !m_reverse;
            ++i;
            break;
        case IRCPlain:
            // Ends every style, colour numbers included: a reverse after it swaps the defaults.
            m_working = AfterPlain;
            m_color = m_reverse = m_underline = m_bold = false;
            m_fg = 1;
            m_bg = 0;
            ++i;
            break;
        case IRCColor:
            ++i;
            readColor(text, i);
            break;
        default: {
            qsizetype end = i + 1;
            while (end < n && !isControlCode(text[end].unicode()))
                ++end;
            pieces.push_back({length, &currentAttributes()});
            std::copy(text.utf16() + i, text.utf16() + end, out + length);
            length += end - i;
            i = end;
        }
        }
    }
    AttributedText result;
    result.append(QStringView(plain).first(length), pieces);
    return result;
}

// Reads "fg[,bg]" after a colour code, at most two digits each (as every IRC client writes and
// reads them): longer digit runs and a comma without digits after it are the text's own.
void Decoder::readColor(QStringView text, qsizetype& i)
{
    const qsizetype n = text.size();
    auto readNumber = [&](int* value) {
        int digits = 0;
        *value = 0;
        while (digits < 2 && i < n && isAsciiDigit(text[i])) {
            *value = *value * 10 + (text[i].unicode() - u'0');
            ++i;
            ++digits;
        }
        return digits > 0;
    };
    int fg = 0;
    if (!readNumber(&fg)) {
        // A colour code alone ends colouring.
        m_working = AfterColorEnd;
        m_color = false;
        m_fg = 1;
        m_bg = 0;
        return;
    }
    m_fg = fg == 99 ? 0 : (fg > 15 ? 1 : fg);
    if (i + 1 < n && text[i] == u',' && isAsciiDigit(text[i + 1])) {
        ++i;
        int bg = 0;
        readNumber(&bg);
        m_bg = bg > 15 ? 0 : bg;
    }
    m_color = true;
}

const AttributedText::Attributes& Decoder::currentAttributes()
{
    if (!m_color && !m_reverse && !m_underline && !m_bold && m_working == Base)
        return m_cache.base;
    const bool colorsMatter = m_color || m_reverse;
    const quint32 key = quint32(m_working) | quint32(m_color) << 2 | quint32(m_reverse) << 3
        | quint32(m_underline) << 4 | quint32(m_bold) << 5
        | (colorsMatter ? quint32(m_fg) << 6 | quint32(m_bg) << 10 : 0u);
    for (std::size_t slot = 0; slot < m_cache.entries.size(); ++slot) {
        if (m_cache.entries[slot].key == key) {
            m_cache.inUse |= 1u << slot;
            return m_cache.entries[slot].attributes;
        }
    }
    const std::size_t slot = m_cache.next;
    if (m_cache.inUse & (1u << slot)) {
        // Every entry holds a set this line already uses: keep the new one beside them.
        return m_overflow.emplace_front(buildAttributes());
    }
    m_cache.next = (slot + 1) % m_cache.entries.size();
    m_cache.inUse |= 1u << slot;
    DecoderCache::Entry& entry = m_cache.entries[slot];
    entry.key = key;
    entry.attributes = buildAttributes();
    return entry.attributes;
}

AttributedText::Attributes Decoder::workingSet() const
{
    AttributedText::Attributes working = m_cache.base;
    const QColor white = m_palette.colorAtIndex(0);
    switch (m_working) {
    case Base:
        break;
    case AfterPlain:
        working.insert(TextAttributes::BackgroundColor, white);
        break;
    case AfterColorEnd:
        // The colours go back to the base ones (a white background when the base has none);
        // text decoded without a base goes back to no colours at all.
        if (m_cache.hasBase && !working.contains(TextAttributes::BackgroundColor))
            working.insert(TextAttributes::BackgroundColor, white);
        break;
    }
    return working;
}

AttributedText::Attributes Decoder::buildAttributes() const
{
    AttributedText::Attributes attributes = workingSet();
    if (m_color) {
        attributes.insert(TextAttributes::ForegroundColor, m_palette.colorAtIndex(m_fg));
        attributes.insert(TextAttributes::BackgroundColor, m_palette.colorAtIndex(m_bg));
    }
    if (m_reverse) {
        attributes.insert(TextAttributes::ForegroundColor, m_palette.colorAtIndex(m_bg));
        attributes.insert(TextAttributes::BackgroundColor, m_palette.colorAtIndex(m_fg));
    }
    if (m_underline)
        attributes.insert(TextAttributes::UnderlineStyle, 1);
    if (m_bold)
        attributes.insert(TextAttributes::Font, m_palette.boldFont);
    return attributes;
}

// --- Encoding -----------------------------------------------------------------------------

// The colour index stored under key (IRC index + 1), or -1 for none or a value no IRC colour has.
int colorIndex(const AttributedText::Attributes& attributes, const QString& key)
{
    const auto found = attributes.constFind(key);
    if (found == attributes.cend())
        return -1;
    const int index = found.value().toInt() - 1;
    return index >= 0 && index <= 15 ? index : -1;
}

void appendNumber(QString& out, int value)
{
    if (value >= 10)
        out.append(QChar(u'0' + value / 10));
    out.append(QChar(u'0' + value % 10));
}

// What the receiver has been told so far on the current line.
struct LineState {
    bool bold = false;
    bool underline = false;
    int fg = -1;
    int bg = -1;    // -1: none (white, index 0, is never written as a background)
};

void emitStyles(QString& out, const AttributedText::Attributes& attributes, LineState& state,
                QStringView text, qsizetype p)
{
    const bool bold = attributes.value(QRBold).toInt() != 0;
    const bool underline = attributes.value(TextAttributes::UnderlineStyle).toInt() != 0;
    const int fg = colorIndex(attributes, QRForeground);
    int bg = colorIndex(attributes, QRBackground);
    if (bg == 0)
        bg = -1;

    // No code takes back a background alone, so a run that drops colours or just the background
    // starts from plain; plain also ends bold and underline at the receiver, so those are
    // written again below.
    const bool colorsEnd = fg == -1 && bg == -1 && (state.fg != -1 || state.bg != -1);
    const bool backgroundEnds = bg == -1 && state.bg != -1;
    if (colorsEnd || backgroundEnds) {
        out.append(QChar(IRCPlain));
        state = LineState{};
    }
    if (bold != state.bold) {
        out.append(QChar(IRCBold));
        state.bold = bold;
    }
    if (underline != state.underline) {
        out.append(QChar(IRCUnderline));
        state.underline = underline;
    }
    if ((fg == -1 && bg == -1) || (fg == state.fg && bg == state.bg))
        return;
    // The text's own digits must not be read as part of the colour: a digit that follows is kept
    // apart by writing the last number in two digits (a receiver reads at most two), and a
    // ",digit" after a code without background by an empty pair of bold codes. Neither shows.
    const bool digitFollows = p < text.size() && isAsciiDigit(text[p]);
    const bool backgroundLookalike = bg == -1 && p + 1 < text.size() && text[p] == u','
        && isAsciiDigit(text[p + 1]);
    out.append(QChar(IRCColor));
    const int foreground = fg == -1 ? 99 : fg;
    if (digitFollows && bg == -1 && foreground < 10)
        out.append(u'0');
    appendNumber(out, foreground);
    if (bg != -1) {
        out.append(u',');
        if (digitFollows && bg < 10)
            out.append(u'0');
        appendNumber(out, bg);
    }
    if (backgroundLookalike) {
        out.append(QChar(IRCBold));
        out.append(QChar(IRCBold));
    }
    state.fg = fg;
    state.bg = bg;
}

// --- Measuring ----------------------------------------------------------------------------

// A few fonts' metrics per thread (the nick column re-lay measures every line in one or two
// fonts).
struct MetricsCache {
    struct Entry {
        Entry(const QFont& f)
            : font(f)
            , metrics(f)
        {
        }
        QFont font;
        QFontMetricsF metrics;
        // Read the first time a string is measured in the font. Shaping a short text (a nick)
        // costs far more than summing these.
        AsciiAdvances ascii;
        bool asciiRead = false;
    };
    std::vector<Entry> entries;
    std::size_t next = 0;

    static void dropMainThreadCache();
};

thread_local std::unique_ptr<MetricsCache> t_metrics;

void MetricsCache::dropMainThreadCache()
{
    t_metrics.reset();
}

MetricsCache::Entry& metricsEntryFor(const QFont& font)
{
    constexpr std::size_t capacity = 4;
    MetricsCache& cache = threadCache(t_metrics);
    for (MetricsCache::Entry& entry : cache.entries) {
        if (entry.font == font)
            return entry;
    }
    if (cache.entries.size() < capacity) {
        cache.entries.emplace_back(font);
        return cache.entries.back();
    }
    MetricsCache::Entry& slot = cache.entries[cache.next];
    cache.next = (cache.next + 1) % capacity;
    slot = MetricsCache::Entry(font);
    return slot;
}

// What the advances tell of string's width without shaping it, for printable ASCII: in a font
// whose printable ASCII characters are all as wide and are never kerned (a fixed-pitch font,
// the default of the channel view) the width exactly; in another font only whether it certainly
// fits: the advances, each with room for the most kerning a pair of Latin letters is given
// (about a tenth of a character in the common fonts; a quarter is allowed), sum to at most
// width. Anything else, and a string near the limit, is measured shaped.
struct QuickWidth {
    bool fits = false;
    std::optional<qreal> exact;
};

void readAsciiAdvances(MetricsCache::Entry& entry)
{
    entry.asciiRead = true;
    AsciiAdvances& ascii = entry.ascii;
    // Spacing or capitals of the font's own change the advances: measured shaped.
    ascii.usable = entry.font.letterSpacing() == 0 && entry.font.wordSpacing() == 0
        && entry.font.capitalization() == QFont::MixedCase;
    if (!ascii.usable)
        return;
    QString probe;
    bool uniform = true;
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        ascii.advance[c - 0x20] = entry.metrics.horizontalAdvance(QChar(c));
        uniform = uniform && ascii.advance[c - 0x20] == ascii.advance[0];
        probe.append(QChar(c));
    }
    ascii.pairSlack = std::max<qreal>(1, entry.metrics.averageCharWidth() / 4);
    // Every printable character beside every other once shaped together, and the pairs fonts
    // kern most, must add up to their advances for the width to be exact.
    if (uniform) {
        probe += QStringLiteral("AVAWATAYFATaTeToVaWaYaLTLVLYP.T.V.Y.-J-O-Q-GO-Q-S-Raff fi fl ffi");
        uniform = std::abs(entry.metrics.horizontalAdvance(probe) - ascii.advance[0] * qreal(probe.size())) < 1e-6;
    }
    if (uniform)
        ascii.pairSlack = 0;
    ascii.uniform = uniform;
}

MetricsCache::Entry& readEntryFor(const QFont& font)
{
    MetricsCache::Entry& entry = metricsEntryFor(font);
    if (!entry.asciiRead)
        readAsciiAdvances(entry);
    return entry;
}

QuickWidth quickWidth(const MetricsCache::Entry& entry, const QString& string, int width)
{
    const std::optional<qreal> sum = entry.ascii.width(string);
    if (!sum)
        return {};
    if (entry.ascii.uniform)
        return {*sum <= width, *sum};
    return {*sum <= width, std::nullopt};
}

} // namespace

AttributedText attributedStringWithAttributes(const QString& text,
                                              const AttributedText::Attributes* base,
                                              const IRCPalette& palette)
{
    Decoder decoder(base, palette);
    return decoder.decode(text);
}

AttributedText attributedStringWithAttributes(const QString& text,
                                              const AttributedText::Attributes* base)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QList<QColor> colors = preferences->ircColors();
    IRCPalette palette;
    for (std::size_t i = 0; i < palette.colors.size(); ++i)
        palette.colors[i] = qsizetype(i) < colors.size() ? colors.at(qsizetype(i)) : QColor();
    palette.boldFont = preferences->lineViewFont();
    palette.boldFont.setBold(true);
    return attributedStringWithAttributes(text, base, palette);
}

QString ircString(const AttributedText& text)
{
    const QString string = text.string();
    const QStringView chars = string;
    QString out;
    out.reserve(chars.size() + chars.size() / 8 + 8);
    LineState state;
    qsizetype p = 0;
    while (p < chars.size()) {
        TextRange run;
        const AttributedText::Attributes attributes = text.attributesAt(p, &run);
        const qsizetype runEnd = run.end();
        while (p < runEnd) {
            emitStyles(out, attributes, state, chars, p);
            const qsizetype lineFeed = chars.sliced(p, runEnd - p).indexOf(u'\n');
            if (lineFeed >= 0) {
                out.append(chars.sliced(p, lineFeed + 1));
                p += lineFeed + 1;
                state = LineState{};
            } else {
                out.append(chars.sliced(p, runEnd - p));
                p = runEnd;
            }
        }
    }
    return out;
}

void truncateStringToWidth(QString& string, int width, const QFont* font)
{
    if (string.isEmpty() || width <= 0)
        return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    MetricsCache::Entry& entry = readEntryFor(font ? *font : QFont());
    const QuickWidth quick = quickWidth(entry, string, width);
    if (quick.fits)
        return;
    const qreal measured = quick.exact ? *quick.exact : entry.metrics.horizontalAdvance(string);
    if (measured <= width)
        return;
    const qreal average = measured / qreal(string.size());
    qsizetype keep = qsizetype(std::ceil(qreal(width) / average)) - 1;
    keep = std::clamp<qsizetype>(keep, 0, string.size() - 1);
    // Never leave half of a surrogate pair before the ellipsis.
    if (keep > 0 && string.at(keep - 1).isHighSurrogate())
        --keep;
    static const QString ellipsis(QChar(0x2026));
    string.truncate(keep);
    string.append(ellipsis);
}

std::optional<qreal> AsciiAdvances::width(QStringView string) const
{
    if (!usable)
        return std::nullopt;
    qreal sum = 0;
    for (const QChar c : string) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit >= 0x7f)
            return std::nullopt;
        sum += advance[unit - 0x20] + pairSlack;
    }
    return sum;
}

AsciiAdvances asciiAdvances(const QFont& font)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return readEntryFor(font).ascii;
}

QString stringWithoutControlCodes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    // Moves past one or two digits at i; true when there was one.
    const auto skipDigits = [&](qsizetype& i) {
        if (i >= n || !isAsciiDigit(text[i]))
            return false;
        ++i;
        if (i < n && isAsciiDigit(text[i]))
            ++i;
        return true;
    };
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        ++i;
        if (!isControlCode(c)) {
            out.append(QChar(c));
            continue;
        }
        if (c != IRCColor || !skipDigits(i))
            continue;
        qsizetype afterComma = i + 1;
        if (i < n && text[i] == u',' && skipDigits(afterComma))
            i = afterComma;
    }
    return out;
}

} // namespace QuorExtension

#include "QRMessageFormatter.h"

#include "IRCControlCodes.h"
#include "QREmoticons.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

// Writes a line's characters into a string sized once for them (the prefix, the text and the
// final line feed: what a line without continuation lines holds), growing it only for those.
class TextWriter {
public:
    TextWriter(QString& text, qsizetype expected) : m_text(text)
    {
        m_text.resize(expected);
        m_out = m_text.data();
    }
    qsizetype size() const { return m_used; }
    void put(QStringView characters)
    {
        if (m_used + characters.size() > m_text.size())
            grow(characters.size());
        std::memcpy(static_cast<void*>(m_out + m_used), characters.data(), std::size_t(characters.size()) * sizeof(QChar));
        m_used += characters.size();
    }
    void put(QChar character)
    {
        if (m_used == m_text.size())
            grow(1);
        m_out[m_used++] = character;
    }
    // Cuts the string to what was written.
    void finish() { m_text.resize(m_used); }

private:
    void grow(qsizetype more)
    {
        m_text.resize(std::max(m_used + more, 2 * m_text.size()));
        m_out = m_text.data();
    }

    QString& m_text;
    QChar* m_out = nullptr;
    qsizetype m_used = 0;
};

} // namespace

QRMessageFormatter::Style QRMessageFormatter::styleFromPreferences()
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    Style style;
    style.font = preferences->channelViewFont();
    style.boldFont = preferences->channelViewBoldFont();
    style.standardColor = preferences->standardColor();
    style.backgroundColor = preferences->backgroundColor();
    for (int i = 0; i < 16; ++i)
        style.colors[std::size_t(i)] = preferences->colorAtIndex(i);
    style.filterBold = preferences->filterBold();
    style.filterItalic = preferences->filterItalic();
    style.filterColors = preferences->filterColors();
    style.filterReverse = preferences->filterReverse();
    style.filterUnderline = preferences->filterUnderline();
    style.emoticons = preferences->emoticonsAreEnabled();
    return style;
}

QRMessageFormatter::QRMessageFormatter(const Style& style)
{
    setStyle(style);
}

void QRMessageFormatter::setStyle(const Style& style)
{
    m_style = style;
    m_kind = nullptr;
    m_kinds.clear();
    for (NickTable& table : m_nicks) {
        table.nicks.clear();
        table.width = -1;
    }
    m_fontColon = colonRoom(style.font);
    m_boldColon = colonRoom(style.boldFont);
}

// The nick and its colon in the nick's font.
int QRMessageFormatter::lastNickWholeIndent() const
{
    if (!m_nickTooWide || !m_kind)
        return 0;
    const bool own = m_kind->own;
    const QFont& font = own ? m_style.boldFont : m_style.font;
    const int colon = m_kind->noColon ? 0 : (own ? m_boldColon : m_fontColon);
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(m_wideNick))) + colon;
}

int QRMessageFormatter::colonRoom(const QFont& font)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(QLatin1Char(':'))));
}

int QRMessageFormatter::foregroundIndexForCode(int number)
{
    if (number == 99)
        return -1;
    return number > 15 ? 1 : number;
}

int QRMessageFormatter::backgroundIndexForCode(int number)
{
    if (number == 99)
        return -1;
    return number > 15 ? 0 : number;
}

QColor QRMessageFormatter::foregroundFor(int index) const
{
    if (index >= 0)
        return m_style.colors[std::size_t(index) & 15u];
    return m_kind->foreground.isValid() ? m_kind->foreground : m_style.standardColor;
}

QColor QRMessageFormatter::backgroundFor(int index) const
{
    if (index >= 0)
        return m_style.colors[std::size_t(index) & 15u];
    return m_kind->background.isValid() ? m_kind->background : m_style.backgroundColor;
}

// The attribute set of a state: the line's attributes over the channel font, with the state's
// font, colours and underline. Built once per state and line: lines switch between few states.
const AttributedText::Attributes& QRMessageFormatter::attributesFor(const State& state)
{
    const quint32 key = state.key();
    std::deque<CachedSet>& sets = m_kind->sets;
    for (const CachedSet& set : sets) {
        if (set.key == key)
            return set.attributes;
    }
    AttributedText::Attributes attributes = m_kind->line;
    const bool bold = (state.bold && !m_style.filterBold) || m_kind->bold;
    QFont font = bold ? m_style.boldFont : m_style.font;
    if (state.italic && !m_style.filterItalic)
        font.setItalic(true);
    attributes.insert(TextAttributes::Font, font);
    if (!m_style.filterColors) {
        QColor fg = foregroundFor(state.fg);
        QColor bg = backgroundFor(state.bg);
        const bool reverse = state.reverse && !m_style.filterReverse;
        if (reverse)
            std::swap(fg, bg);
        attributes.insert(TextAttributes::ForegroundColor, fg);
        if (state.bg >= 0 || reverse)
            attributes.insert(TextAttributes::BackgroundColor, bg);
    }
    if (state.underline && !m_style.filterUnderline)
        attributes.insert(TextAttributes::UnderlineStyle, 1);
    sets.push_back({key, std::move(attributes)});
    return sets.back().attributes;
}

// Measuring a nick costs more than the rest of a line: the nicks of the channels are measured once
// per width and font (the style's plain or bold one; a new style starts the tables over). A table
// holds the speakers of several busy channels (a channel of 2,000 users that all talk would
// otherwise measure again and again); one that outgrew that starts over.
namespace {

// Whether text's block holds text and little else.
bool holdsOnlyItself(const QString& text)
{
    const auto& d = text.data_ptr();
    return d.freeSpaceAtBegin() == 0 && d.freeSpaceAtEnd() <= 8;
}

} // namespace

bool QRMessageFormatter::nickFits(const QString& nick, int width, bool bold, const QString** sharedNick)
{
    NickTable& table = m_nicks[bold ? 1 : 0];
    const QFont& font = bold ? m_style.boldFont : m_style.font;
    if (width != table.width) {
        table.nicks.clear();
        table.width = width;
        table.advances = QuorExtension::asciiAdvances(font);
    } else if (table.nicks.size() > MaxKnownNicks) {
        table.nicks.clear();
    }
    // Most nicks are short ASCII: summing their advances tells they fit without a look-up in a
    // table of every speaker (a cache miss a line in a large channel). The line then shares the
    // nick's own text, unless that is a piece of a larger block (a received line's): a kept line
    // would hold all of it, so the table's one string of the nick is shared instead.
    const bool certain = table.advances.certainlyFits(nick, width);
    if (certain && (!sharedNick || holdsOnlyItself(nick))) {
        if (sharedNick)
            *sharedNick = &nick;
        return true;
    }
    auto known = table.nicks.constFind(nick);
    if (known == table.nicks.cend()) {
        // Measured shaped, as the view lays it out.
        const bool fits = certain || (width > 0 && QFontMetricsF(font).horizontalAdvance(nick) <= width);
        known = table.nicks.insert(nick, fits);
    }
    if (sharedNick)
        *sharedNick = &known.key();
    return *known;
}

void QRMessageFormatter::prepareLineAttributes(const AttributedText::Attributes& attributes)
{
    ++m_kindClock;
    if (m_kind && m_kind->line.equalExceptNickAndDate(attributes)) {
        m_kind->lastMet = m_kindClock;
        return;
    }
    // The display road hands the shared style of a kind, the very set a kind was made from: a
    // kind holding it is found without comparing values.
    for (LineKind& kind : m_kinds) {
        if (kind.line.isSharedWith(attributes)) {
            kind.lastMet = m_kindClock;
            m_kind = &kind;
            return;
        }
    }
    // The kinds stay where they are (a burst switches between them line after line): the one met
    // least lately makes room for a new one.
    LineKind* oldest = nullptr;
    for (LineKind& kind : m_kinds) {
        if (kind.line.equalExceptNickAndDate(attributes)) {
            kind.lastMet = m_kindClock;
            m_kind = &kind;
            return;
        }
        if (!oldest || kind.lastMet < oldest->lastMet)
            oldest = &kind;
    }
    LineKind& kind = m_kinds.size() < MaxLineKinds ? m_kinds.emplace_back() : *oldest;
    kind.line = attributes;
    kind.line.remove(QRDate);
    kind.line.remove(QRNickName);
    kind.foreground = attributes.value(TextAttributes::ForegroundColor).value<QColor>();
    // A line that carries a font of its own (a bold highlight) is drawn bold throughout.
    kind.bold = attributes.value(TextAttributes::Font).value<QFont>().bold();
    kind.background = attributes.value(TextAttributes::BackgroundColor).value<QColor>();
    kind.sets.clear();
    kind.noColon = kind.line.contains(QRNoColon);
    kind.own = kind.line.contains(QROwnMessage);
    kind.lineNickLength = kind.line.value(QRNickLength).toInt();
    kind.prefixes.clear();
    kind.lastMet = m_kindClock;
    m_kind = &kind;
}

const AttributedText::Attributes& QRMessageFormatter::prefixAttributesFor(int length)
{
    for (const auto& [known, attributes] : m_kind->prefixes) {
        if (known == length)
            return attributes;
    }
    if (m_kind->prefixes.size() >= MaxPrefixLengths)
        m_kind->prefixes.clear();
    // The user's own lines in the bold font.
    State state;
    state.bold = m_kind->own;
    AttributedText::Attributes attributes = attributesFor(state);
    if (m_kind->own)
        attributes.insert(TextAttributes::Font, m_style.boldFont);
    attributes.insert(QRNickLength, length);
    m_kind->prefixes.emplace_back(length, std::move(attributes));
    return m_kind->prefixes.back().second;
}

void QRMessageFormatter::readColor(State& state)
{
    const int fg = m_scanner.scanForegroundIndex();
    if (fg < 0) {
        state.fg = -1;
        state.bg = -1;
        return;
    }
    state.fg = foregroundIndexForCode(fg);
    const int bg = m_scanner.scanBackgroundIndex();
    if (bg >= 0)
        state.bg = backgroundIndexForCode(bg);
}

AttributedText QRMessageFormatter::attributedStringForMessage(const QString& text,
                                                              const AttributedText::Attributes& attributes,
                                                              int indent, bool newLine)
{
    Marks marks;
    marks.from = &attributes;
    return format(text, attributes, marks, indent, newLine);
}

AttributedText QRMessageFormatter::attributedStringForMessage(const QString& text,
                                                              const AttributedText::Attributes& style,
                                                              const QString* nick, qint64 date, int indent,
                                                              bool newLine)
{
    Marks marks;
    marks.nick = nick;
    marks.date = date;
    return format(text, style, marks, indent, newLine);
}

void QRMessageFormatter::putNickAndDate(AttributedText::Attributes& attributes, const QString* nick, qint64 date)
{
    if (nick)
        attributes.setNickAndDate(*nick, date);
    else
        attributes.insert(QRDate, qlonglong(date));
}

void QRMessageFormatter::putMarks(AttributedText::Attributes& attributes, const Marks& marks)
{
    if (marks.from)
        attributes.setNickAndDateFrom(*marks.from);
    else
        putNickAndDate(attributes, marks.nick, marks.date);
}

AttributedText QRMessageFormatter::format(const QString& text, const AttributedText::Attributes& attributes,
                                          const Marks& marks, int indent, bool newLine)
{
    prepareLineAttributes(attributes);
    if (m_kind->sets.size() > 256)
        m_kind->sets.clear();
    m_pieces.clear();
    m_nickLength = 0;

    // A nick handed apart is read where it is, not copied.
    QString nickFromSet;
    bool hasNick = marks.nick != nullptr;
    if (marks.from) {
        const auto nickFound = attributes.constFind(QRNickName);
        hasNick = nickFound != attributes.cend();
        if (hasNick)
            nickFromSet = nickFound->toString();
    }
    const QString& nick = !marks.from && marks.nick ? *marks.nick : nickFromSet;
    const bool colon = !m_kind->noColon;
    const bool own = m_kind->own;
    m_hasNick = hasNick;

    State state;
    // The nick prefix of the first line: its attributes made once per kind and length. A nick
    // given apart is put on the head as the table's own string of it, found by the same look-up.
    // The nick is whole, however narrow its column: one wider than the column is told apart
    // from the others only by all of it (the views let such a line's text start after it).
    const QString* tableNick = nullptr;
    m_nickTooWide = hasNick
        && !nickFits(nick, indent - (colon ? (own ? m_boldColon : m_fontColon) : 0), own,
                     marks.from ? nullptr : &tableNick);
    if (m_nickTooWide)
        m_wideNick = nick;
    const QString* prefixNick = hasNick ? (tableNick ? tableNick : &nick) : nullptr;
    // The text is built in the same storage line after line: resizing keeps its capacity.
    TextWriter out(m_text, (prefixNick ? prefixNick->size() + 1 : 0) + text.size() + 1);
    int prefixLength = 0;
    if (prefixNick) {
        prefixLength = int(prefixNick->size());
        m_nickLength = prefixLength;
        if (tableNick) {
            m_head.assignWithNickAndDate(prefixAttributesFor(prefixLength), *tableNick, marks.date);
        } else {
            m_head = prefixAttributesFor(prefixLength);
            putMarks(m_head, marks);
        }
        out.put(*prefixNick);
        if (colon)
            out.put(QLatin1Char(':'));
        m_pieces.push_back({0, &m_head});
    }
    // Continuation lines carry the same prefix, in the plain font.
    AttributedText::Attributes continuationAttributes;
    QString continuation;

    m_scanner.setView(text);
    bool newLinePending = false;
    QStringView piece;
    // Text of the line in the state it is met in, after the nick of a line break waiting for it.
    const auto putPiece = [&](QStringView run) {
        if (newLinePending) {
            if (hasNick && continuation.isNull()) {
                continuation = QLatin1Char('\n') + nick;
                if (colon)
                    continuation += QLatin1Char(':');
                continuationAttributes = attributesFor(State());
                putMarks(continuationAttributes, marks);
                continuationAttributes.insert(QRNickLength, int(continuation.size() - 1 - (colon ? 1 : 0)));
            }
            // Without a nick the break itself is kept, so the two lines are not run together.
            m_pieces.push_back({out.size(), hasNick ? &continuationAttributes : &attributesFor(State())});
            if (hasNick)
                out.put(continuation);
            else
                out.put(QLatin1Char('\n'));
            newLinePending = false;
        }
        if (m_pieces.empty()) {
            // Without a nick prefix the first run is the line's head.
            m_head = attributesFor(state);
            putMarks(m_head, marks);
            m_pieces.push_back({out.size(), &m_head});
        } else {
            m_pieces.push_back({out.size(), &attributesFor(state)});
        }
        out.put(run);
    };
    // A CTCP delimiter in the text (a request without its closing one, shown as a message) is
    // shown as its symbol: dropped, such a line would read as an action.
    static const QString delimiterSymbol(QChar(0x2401));
    while (!m_scanner.isAtEnd()) {
        const char16_t code = m_scanner.scanUpToStyleIntoString(&piece);
        if (!piece.isEmpty())
            putPiece(piece);
        if (code == 0x01)
            putPiece(delimiterSymbol);
        switch (code) {
        case 0x02:
            state.bold = !state.bold;
            break;
        case 0x03:
            readColor(state);
            break;
        case 0x0F:
            // Plain ends every style, the colours included.
            state = State();
            break;
        case 0x16:
            state.reverse = !state.reverse;
            break;
        case 0x1F:
            state.underline = !state.underline;
            break;
        case 0x1D:
            state.italic = !state.italic;
            break;
        case 0x04:
            // A hex colour is not drawn: its code and its numbers are dropped.
            m_scanner.skipHexColor();
            break;
        case 0x0A:
            newLinePending = true;
            break;
        default:
            // Codes the formatter does not draw are dropped, from the view and the log alike.
            break;
        }
    }
    AttributedText result = std::move(m_spare);
    result.clearForReuse();
    if (m_pieces.empty()) {
        m_head = attributes;
        if (!marks.from)
            putMarks(m_head, marks);
        if (newLine)
            out.put(QLatin1Char('\n'));
        out.finish();
        if (newLine)
            result.append(QStringView(m_text), m_head);
        return result;
    }
    // The final line feed takes the last run's attributes; added here, the text is built once.
    // A form just before it still counts as at the end of the line.
    if (newLine)
        out.put(QLatin1Char('\n'));
    out.finish();
    result.append(QStringView(m_text), m_pieces);
    if (m_style.emoticons && m_emoticons) {
        // Forms are looked for after the nick prefix (a line without a nick carries no prefix
        // length but the one its attributes may have been given).
        const qsizetype start =
            hasNick ? prefixLength + (colon ? 1 : 0) : m_kind->lineNickLength;
        m_emoticons->scanForEmoticons(result, m_text, start);
    }
    return result;
}

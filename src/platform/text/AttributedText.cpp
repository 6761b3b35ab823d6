#include "AttributedText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Invariants kept by every operation:
// - Storage positions [0, m_head) are dead; the live text is [m_head, storageEnd()).
// - The live text empty implies m_text empty, m_head 0, narrow storage and no runs.
// - Otherwise the runs cover the live text without gaps: the first starts at m_head, starts
//   strictly increase, every run is non-empty and no two neighbours carry equal attributes.

AttributedText::AttributedText(const QString& text, const Attributes& attributes)
{
    append(text, attributes);
}

qsizetype AttributedText::length() const
{
    return storageEnd() - m_head;
}

QString AttributedText::string() const
{
    return storageString(m_head, length());
}

QString AttributedText::string(TextRange range) const
{
    const TextRange target = clamped(range);
    return storageString(m_head + target.location, target.length);
}

QChar AttributedText::at(qsizetype index) const
{
    if (index < 0 || index >= length())
        return QChar();
    return charAt(m_head + index);
}

// --- Storage -----------------------------------------------------------------------------------

namespace {

// The one-byte form of the characters: a byte below 0x80 or from 0xA0 is the character of that
// code (Latin-1); the bytes 0x80..0x9F stand for the characters below, which the display itself
// puts in lines (the ellipsis of a shortened nick, the emoticon's object character) or which are
// common in chat text (Windows-1252's quotes, dashes, bullet, euro ...). A text holding one of
// the C1 controls U+0080..U+009F itself, or any other character, is kept two bytes a character.
constexpr char16_t HighBytes[32] = {
    0x20AC, 0xFFFC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0x2192, // 0x88
    0x2190, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x2713, 0x017E, 0x0178, // 0x98
};

bool isHighByte(uchar byte)
{
    return (byte & 0xE0) == 0x80;
}

QChar decodedByte(uchar byte)
{
    return QChar(isHighByte(byte) ? HighBytes[byte - 0x80] : char16_t(byte));
}

// The byte of c, or -1 when c has none.
int encodedChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    if (c < 0x100)
        return -1;
    for (int i = 0; i < 32; ++i) {
        if (HighBytes[i] == c)
            return 0x80 + i;
    }
    return -1;
}

bool encodable(QStringView text)
{
    // Most text is Latin-1 without C1 controls: checked a block at a time before a closer look.
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p < end) {
        char16_t any = 0;
        const char16_t* blockEnd = std::min(end, p + 16);
        for (const char16_t* q = p; q < blockEnd; ++q)
            any |= char16_t(*q & 0xFF80);
        if (any != 0) {
            for (const char16_t* q = p; q < blockEnd; ++q) {
                if (encodedChar(*q) < 0)
                    return false;
            }
        }
        p = blockEnd;
    }
    return true;
}

// Writes the bytes of text (encodable) to out.
void encode(QStringView text, char* out)
{
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = in[i];
        out[i] = c < 0x80 ? char(c) : char(encodedChar(c));
    }
}

// Appends the one-byte form of text to bytes when every character of it has one, and answers its
// line feeds; answers -1, leaving bytes as it was, when one has not. Most channel text is ASCII:
// eight characters a step are checked, counted and narrowed at once; a step holding another
// character (the ellipsis of a shortened nick, a Latin-1 letter...) is written one at a time.
qsizetype appendOneByte(QByteArray& bytes, QStringView text)
{
    const qsizetype at = bytes.size();
    const qsizetype count = text.size();
    bytes.resize(at + count);
    const char16_t* in = text.utf16();
    char* out = bytes.data() + at;
    qsizetype newlines = 0;
    // Writes the characters [from, to) one at a time; false at one without a byte of its own.
    const auto encodeEach = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = in[i];
            const int byte = c < 0x80 ? int(c) : encodedChar(c);
            if (byte < 0)
                return false;
            newlines += c == u'\n';
            out[i] = char(byte);
        }
        return true;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i notASCII = _mm_set1_epi16(short(0xFF80));
    const __m128i lineFeed = _mm_set1_epi16(short(u'\n'));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chunk, notASCII), zero)) != 0xFFFF) {
            if (!encodeEach(i, i + 8)) {
                bytes.truncate(at);
                return -1;
            }
            continue;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(chunk, chunk));
        // Two mask bits a line feed; most steps hold none.
        if (const int feeds = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, lineFeed)))
            newlines += __builtin_popcount(unsigned(feeds)) / 2;
    }
#endif
    if (!encodeEach(i, count)) {
        bytes.truncate(at);
        return -1;
    }
    return newlines;
}

// The line feeds among count bytes: sixteen bytes a step (a line read back or copied out of a
// buffer is counted whole, and most hold none but their last).
qsizetype countLineFeeds(const char* bytes, qsizetype count)
{
    qsizetype feeds = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; i + 16 <= count; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)))
            feeds += __builtin_popcount(unsigned(found));
    }
#endif
    for (; i < count; ++i)
        feeds += bytes[i] == '\n';
    return feeds;
}

QString decoded(const char* bytes, qsizetype count)
{
    QString text = QString::fromLatin1(bytes, count);
    const auto* in = reinterpret_cast<const uchar*>(bytes);
    uchar high = 0;
    for (qsizetype i = 0; i < count; ++i)
        high |= uchar(isHighByte(in[i]));
    if (!high)
        return text;
    QChar* out = text.data();
    for (qsizetype i = 0; i < count; ++i) {
        if (isHighByte(in[i]))
            out[i] = decodedByte(in[i]);
    }
    return text;
}

// Equal attribute sets built apart (a formatter that started its styles over for a line drawn
// otherwise) share one record once appended to a kept text: the body sets a thread appended last
// are looked at first. A line's head (its nick and date) is its own and is not looked for.
const TextAttributeSet& sharedSet(const TextAttributeSet& set)
{
    if (set.containsDate())
        return set;
    constexpr std::size_t Slots = 8;
    // The records met lately and the set each was answered with, by the record's address: a
    // long coloured line's runs (more kinds of run than the recent sets hold) are answered again
    // without comparing their values with the recent sets, one look each. The entry holds the
    // record, so its address is not taken by another while it is there.
    constexpr std::size_t Answers = 64;
    struct Answer {
        TextAttributeSet record;
        TextAttributeSet answer;
    };
    // One thread-local record, in the thread's static block (libquor is loaded with the program,
    // never opened later): it is reached without a call to find the library's thread data.
    struct Recent {
        std::array<TextAttributeSet, Slots> sets;
        std::size_t next = 0;
        std::array<Answer, Answers> answers;
    };
    [[gnu::tls_model("initial-exec")]] thread_local Recent recentSets;
    Recent& recent = recentSets;
    Answer& remembered = recent.answers[(quintptr(set.record()) / alignof(std::max_align_t)) % Answers];
    if (set.record() && remembered.record.isSharedWith(set))
        return remembered.answer;
    const TextAttributeSet* found = nullptr;
    for (const TextAttributeSet& known : recent.sets) {
        if (known.isSharedWith(set)) {
            found = &known;
            break;
        }
    }
    for (std::size_t i = 0; !found && i < Slots; ++i) {
        if (recent.sets[i] == set)
            found = &recent.sets[i];
    }
    if (!found) {
        recent.sets[recent.next] = set;
        found = &recent.sets[recent.next];
        recent.next = (recent.next + 1) % Slots;
    }
    remembered.record = set;
    remembered.answer = *found;
    return *found;
}

} // namespace

QChar AttributedText::charAt(qsizetype storagePos) const
{
    return m_wide ? QChar(wideData()[storagePos]) : decodedByte(uchar(m_text.constData()[storagePos]));
}

QString AttributedText::storageString(qsizetype from, qsizetype count) const
{
    if (count <= 0)
        return QString();
    if (m_wide)
        return from == 0 && count == m_wideText.size() ? m_wideText : m_wideText.mid(from, count);
    return decoded(m_text.constData() + from, count);
}

qsizetype AttributedText::countNewlines(qsizetype from, qsizetype count) const
{
    if (count <= 0)
        return 0;
    if (m_wide)
        return QStringView(wideData() + from, count).count(u'\n');
    return countLineFeeds(m_text.constData() + from, count);
}

qsizetype AttributedText::nextNewline(qsizetype from) const
{
    const qsizetype end = storageEnd();
    if (from >= end)
        return -1;
    if (m_wide) {
        const qsizetype found = QStringView(wideData() + from, end - from).indexOf(u'\n');
        return found < 0 ? -1 : from + found;
    }
    const char* data = m_text.constData();
    const void* found = std::memchr(data + from, '\n', std::size_t(end - from));
    return found ? static_cast<const char*>(found) - data : -1;
}

qsizetype AttributedText::previousNewline(qsizetype end) const
{
    if (end <= m_head)
        return -1;
    if (m_wide) {
        const qsizetype found = QStringView(wideData() + m_head, end - m_head).lastIndexOf(u'\n');
        return found < 0 ? -1 : m_head + found;
    }
    const char* data = m_text.constData();
    const void* found = memrchr(data + m_head, '\n', std::size_t(end - m_head));
    return found ? static_cast<const char*>(found) - data : -1;
}

void AttributedText::widen()
{
    if (m_wide)
        return;
    m_wideText = decoded(m_text.constData(), m_text.size());
    m_text = QByteArray();
    m_wide = true;
}

void AttributedText::narrowIfPossible()
{
    // Called once the dead front has been dropped (m_head is 0): the storage is rewritten in place.
    if (!m_wide || !encodable(QStringView(wideData(), storageEnd())))
        return;
    m_text = QByteArray(storageEnd(), Qt::Uninitialized);
    encode(QStringView(wideData(), storageEnd()), m_text.data());
    m_wideText = QString();
    m_wide = false;
}

void AttributedText::appendCharacters(QStringView text)
{
    if (text.isEmpty())
        return;
    if (!m_wide) {
        if (appendOneByte(m_text, text) >= 0)
            return;
        widen();
    }
    m_wideText.append(text);
}

void AttributedText::appendStorage(const AttributedText& other, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return;
    if (other.m_wide) {
        appendCharacters(QStringView(other.wideData() + from, count));
        return;
    }
    const char* in = other.m_text.constData() + from;
    if (!m_wide) {
        // Copied straight in: QByteArray::append goes through its general insert. An empty text
        // (a part read out of a buffer) is allocated to its size, a growing one as resize grows it.
        if (m_text.isEmpty()) {
            m_text = QByteArray(in, count);
        } else {
            const qsizetype at = m_text.size();
            m_text.resize(at + count);
            std::memcpy(m_text.data() + at, in, std::size_t(count));
        }
        return;
    }
    m_wideText.append(decoded(in, count));
}

qsizetype AttributedText::runEnd(std::size_t run) const
{
    return run + 1 < m_runs.size() ? m_runs.start(run + 1) : storageEnd();
}

std::size_t AttributedText::runIndexAt(qsizetype storagePos) const
{
    // The first and last lines are the ones looked at on every append and trim: answer them
    // without a search through a buffer that may not fit in the caches.
    if (m_runs.size() == 1 || storagePos < m_runs.start(1))
        return 0;
    if (storagePos >= m_runs.backStart())
        return m_runs.size() - 1;
    // The last run whose start is not after storagePos.
    return m_runs.countStartingBy(storagePos) - 1;
}

std::size_t AttributedText::splitAt(qsizetype storagePos)
{
    if (storagePos >= storageEnd())
        return m_runs.size();
    const std::size_t i = runIndexAt(storagePos);
    if (m_runs.start(i) == storagePos)
        return i;
    const Attributes attributes = m_runs.attributes(i);
    m_runs.insert(i + 1, storagePos, attributes);
    return i + 1;
}

void AttributedText::mergeRuns(std::size_t first, std::size_t last)
{
    // Runs first..last (inclusive, clamped) may now equal their neighbours; fold each group of
    // equal neighbours into its first run with one erase, so a change over many runs stays linear.
    if (m_runs.size() < 2)
        return;
    first = first == 0 ? 0 : first - 1;
    last = std::min(last + 1, m_runs.size() - 1);
    if (first >= last)
        return;
    m_runs.mergeEqual(first, last);
}

TextRange AttributedText::clamped(TextRange range) const
{
    // The part of range inside the text; a range reaching past either end is cut there.
    const qsizetype len = length();
    qsizetype end = 0;
    if (__builtin_add_overflow(range.location, std::max<qsizetype>(range.length, 0), &end))
        end = std::numeric_limits<qsizetype>::max();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype to = std::clamp<qsizetype>(end, from, len);
    return TextRange{from, to - from};
}

void AttributedText::lineBounds(qsizetype storagePos, qsizetype* start, qsizetype* end) const
{
    const qsizetype before = previousNewline(storagePos);
    const qsizetype after = nextNewline(storagePos);
    *start = before < 0 ? m_head : before + 1;
    *end = after < 0 ? storageEnd() : after + 1;
}

AttributedText::Attributes AttributedText::attributesAt(qsizetype index,
                                                        TextRange* effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = TextRange{TextRange::NotFound, 0};
        return {};
    }
    const std::size_t i = runIndexAt(m_head + index);
    if (effectiveRange)
        *effectiveRange = TextRange{m_runs.start(i) - m_head, runEnd(i) - m_runs.start(i)};
    return m_runs.attributes(i);
}

QVariant AttributedText::attribute(const QString& key, qsizetype index,
                                   TextRange* effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = TextRange{TextRange::NotFound, 0};
        return {};
    }
    const std::size_t i = runIndexAt(m_head + index);
    const auto found = m_runs.attributes(i).constFind(key);
    const bool present = found != m_runs.attributes(i).cend();
    const QVariant value = present ? found.value() : QVariant();
    if (!effectiveRange)
        return value;

    auto sameValue = [&](const Attributes& attributes) {
        const auto other = attributes.constFind(key);
        if (other == attributes.cend())
            return !present;
        return present && other.value() == value;
    };
    qsizetype lineStart = 0;
    qsizetype lineEnd = 0;
    lineBounds(m_head + index, &lineStart, &lineEnd);
    std::size_t low = i;
    while (low > 0 && m_runs.start(low) > lineStart && sameValue(m_runs.attributes(low - 1)))
        --low;
    std::size_t high = i;
    while (high + 1 < m_runs.size() && runEnd(high) < lineEnd
           && sameValue(m_runs.attributes(high + 1)))
        ++high;
    const qsizetype from = std::max(m_runs.start(low), lineStart);
    const qsizetype to = std::min(runEnd(high), lineEnd);
    *effectiveRange = TextRange{from - m_head, to - from};
    return value;
}

std::vector<AttributedText::Run> AttributedText::runs() const
{
    std::vector<Run> result;
    result.reserve(m_runs.size());
    for (std::size_t i = 0; i < m_runs.size(); ++i)
        result.push_back(Run{TextRange{m_runs.start(i) - m_head, runEnd(i) - m_runs.start(i)},
                             m_runs.attributes(i)});
    return result;
}

void AttributedText::appendLines(QStringView text)
{
    if (!m_wide) {
        const qsizetype newlines = appendOneByte(m_text, text);
        if (newlines >= 0) {
            m_newlines += newlines;
            return;
        }
        // A character without a byte of its own: the text is kept two bytes a character from here.
        widen();
    }
    m_newlines += text.count(u'\n');
    m_wideText.append(text);
}

void AttributedText::append(const QString& text, const Attributes& attributes)
{
    append(QStringView(text), attributes);
}

void AttributedText::append(QStringView text, const Attributes& attributes)
{
    if (text.isEmpty())
        return;
    const qsizetype start = storageEnd();
    appendLines(text);
    if (m_runs.empty() || m_runs.backAttributes() != attributes)
        m_runs.push_back(start, attributes);
}

void AttributedText::append(QStringView text, const std::vector<Piece>& pieces)
{
    if (text.isEmpty())
        return;
    const qsizetype start = storageEnd();
    appendLines(text);
    // A text built from its pieces takes its runs' room at once instead of growing it run by run.
    if (m_runs.empty())
        m_runs.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        if (piece.start >= text.size())
            break;
        // Equal sets are usually shared copies, which compare without walking them.
        if (!m_runs.empty() && m_runs.backAttributes() == *piece.attributes)
            continue;
        m_runs.push_back(start + piece.start, *piece.attributes);
    }
}

void AttributedText::append(const AttributedText& other)
{
    if (other.isEmpty())
        return;
    if (&other == this) {
        const AttributedText copy = other;
        append(copy);
        return;
    }
    const qsizetype offset = storageEnd() - other.m_head;
    appendStorage(other, other.m_head, other.length());
    m_newlines += other.m_newlines;
    // Neighbouring runs of a text always differ (every edit merges equal ones), so only the
    // first run of other can equal the last run here.
    std::size_t run = 0;
    if (!m_runs.empty() && m_runs.backAttributes() == other.m_runs.attributes(0))
        ++run;
    for (; run < other.m_runs.size(); ++run)
        m_runs.push_back(other.m_runs.start(run) + offset, sharedSet(other.m_runs.attributes(run)));
}

void AttributedText::replace(TextRange range, const AttributedText& other)
{
    const TextRange target = clamped(range);
    if (target.length == 0 && target.location == length()) {
        append(other);
        return;
    }
    if (&other == this) {
        const AttributedText copy = other;
        replace(range, copy);
        return;
    }
    const qsizetype from = m_head + target.location;
    const qsizetype to = from + target.length;
    const qsizetype delta = other.length() - target.length;

    const std::size_t first = splitAt(from);
    const std::size_t last = splitAt(to);
    m_runs.erase(first, last);

    m_newlines -= countNewlines(from, target.length);
    m_newlines += other.m_newlines;
    if (!m_wide && other.m_wide && !encodable(QStringView(other.wideData() + other.m_head, other.length())))
        widen();
    if (m_wide) {
        m_wideText.replace(from, target.length, other.string());
    } else if (!other.m_wide) {
        m_text.replace(from, target.length, other.m_text.constData() + other.m_head, other.length());
    } else {
        QByteArray bytes(other.length(), Qt::Uninitialized);
        encode(QStringView(other.wideData() + other.m_head, other.length()), bytes.data());
        m_text.replace(from, target.length, bytes);
    }

    if (delta != 0)
        m_runs.shiftStarts(first, delta);
    const qsizetype shift = from - other.m_head;
    m_runs.insert(first, other.m_runs, [shift](qsizetype start) { return start + shift; });
    const std::size_t insertedCount = other.m_runs.size();

    if (length() == 0) {
        clear();
        return;
    }
    mergeRuns(first, first + insertedCount);
}

void AttributedText::remove(TextRange range)
{
    replace(range, AttributedText());
}

void AttributedText::clear()
{
    m_text.clear();
    m_wideText.clear();
    m_head = 0;
    m_wide = false;
    m_runs.clear();
    m_newlines = 0;
}

void AttributedText::prefetchBlocks() const
{
    // The blocks' headers hold the counts clear() drops.
    if (m_wide)
        __builtin_prefetch(const_cast<QString&>(m_wideText).data_ptr().d_ptr(), 1);
    else
        __builtin_prefetch(const_cast<QByteArray&>(m_text).data_ptr().d_ptr(), 1);
    m_runs.prefetchBlocks();
}

void AttributedText::clearForReuse()
{
    // resize(0) keeps an unshared allocation (a shared one is let go of). Text kept two bytes a
    // character is rare: it is let go of, and the text starts again one byte a character.
    m_text.resize(0);
    m_wideText.clear();
    m_head = 0;
    m_wide = false;
    m_runs.clear();
    m_newlines = 0;
}

void AttributedText::setAttributes(const Attributes& attributes, TextRange range)
{
    const TextRange target = clamped(range);
    if (target.length == 0)
        return;
    const std::size_t first = splitAt(m_head + target.location);
    const std::size_t last = splitAt(m_head + target.end());
    m_runs.erase(first + 1, last);
    m_runs.attributes(first) = attributes;
    mergeRuns(first, first);
}

void AttributedText::addAttribute(const QString& key, const QVariant& value, TextRange range)
{
    const TextRange target = clamped(range);
    if (target.length == 0)
        return;
    const std::size_t first = splitAt(m_head + target.location);
    const std::size_t last = splitAt(m_head + target.end());
    for (std::size_t k = first; k < last; ++k)
        m_runs.attributes(k).insert(key, value);
    mergeRuns(first, last - 1);
}

void AttributedText::removeAttribute(const QString& key, TextRange range)
{
    const TextRange target = clamped(range);
    if (target.length == 0)
        return;
    const std::size_t first = splitAt(m_head + target.location);
    const std::size_t last = splitAt(m_head + target.end());
    for (std::size_t k = first; k < last; ++k)
        m_runs.attributes(k).remove(key);
    mergeRuns(first, last - 1);
}

AttributedText AttributedText::mid(TextRange range) const
{
    const TextRange target = clamped(range);
    AttributedText result;
    if (target.length == 0)
        return result;
    const qsizetype from = m_head + target.location;
    const qsizetype to = from + target.length;
    result.appendStorage(*this, from, target.length);
    result.m_newlines = countNewlines(from, target.length);
    const std::size_t first = runIndexAt(from);
    std::size_t last = first;
    while (last < m_runs.size() && m_runs.start(last) < to)
        ++last;
    result.m_runs.reserve(last - first);
    for (std::size_t k = first; k < last; ++k)
        result.m_runs.push_back(std::max(m_runs.start(k), from) - from, m_runs.attributes(k));
    return result;
}

TextRange AttributedText::lineRange(qsizetype index) const
{
    if (index < 0 || index >= length())
        return TextRange{TextRange::NotFound, 0};
    qsizetype start = 0;
    qsizetype end = 0;
    lineBounds(m_head + index, &start, &end);
    return TextRange{start - m_head, end - start};
}

qsizetype AttributedText::lineCount() const
{
    if (isEmpty())
        return 0;
    return m_newlines + (charAt(storageEnd() - 1) == u'\n' ? 0 : 1);
}

qsizetype AttributedText::removeFirstLine()
{
    const qsizetype len = length();
    if (len == 0)
        return 0;
    const qsizetype terminator = nextNewline(m_head);
    if (terminator < 0 || terminator + 1 == storageEnd()) {
        clear();
        return len;
    }
    const qsizetype removed = terminator + 1 - m_head;
    m_head += removed;
    --m_newlines;
    while (m_runs.size() > 1 && m_runs.start(1) <= m_head)
        m_runs.pop_front();
    m_runs.setStart(0, m_head);
    compactIfWorthIt();
    return removed;
}

void AttributedText::compactIfWorthIt()
{
    // Dropping the dead front once it is a quarter as long as the live text moves each live
    // character at most four times per character removed, so front removal stays amortised
    // constant per character, and a buffer kept at its line limit never holds more than a quarter
    // of dead text (a scroll-back of thousands of lines would otherwise carry up to as much dead
    // text as live, and the allocation grown to hold both).
    // The live text moves to the front of the same allocation, so a buffer that stays at its
    // line limit settles on one allocation instead of growing or reallocating as it cycles.
    const qsizetype live = length();
    if (m_head == 0 || m_head * 4 < live)
        return;
    // Until the next compaction the text grows by a quarter at most (a buffer at its line limit
    // drops as much as it takes). An allocation grown far beyond that while the buffer filled up is
    // given back: the live text moves to one sized for it and that quarter.
    const qsizetype wanted = live + live / 4 + 64;
    if (m_wide) {
        if (m_wideText.capacity() > wanted + wanted / 4) {
            QString moved;
            moved.reserve(wanted);
            moved.append(QStringView(wideData() + m_head, live));
            m_wideText = std::move(moved);
        } else {
            QChar* data = m_wideText.data();
            std::memmove(static_cast<void*>(data), data + m_head, std::size_t(live) * sizeof(QChar));
            m_wideText.truncate(live);
        }
    } else if (m_text.capacity() > wanted + wanted / 4) {
        QByteArray moved;
        moved.reserve(wanted);
        moved.append(m_text.constData() + m_head, live);
        m_text = std::move(moved);
    } else {
        char* data = m_text.data();
        std::memmove(data, data + m_head, std::size_t(live));
        m_text.truncate(live);
    }
    m_runs.shiftStarts(0, -m_head);
    m_head = 0;
    // A line that needed two bytes a character may just have gone: the rest goes back to one.
    narrowIfPossible();
}

bool AttributedText::operator==(const AttributedText& other) const
{
    if (length() != other.length() || m_runs.size() != other.m_runs.size())
        return false;
    if (m_wide && other.m_wide) {
        if (QStringView(wideData() + m_head, length()) != QStringView(other.wideData() + other.m_head, length()))
            return false;
    } else if (!m_wide && !other.m_wide) {
        if (std::memcmp(m_text.constData() + m_head, other.m_text.constData() + other.m_head, std::size_t(length())) != 0)
            return false;
    } else if (string() != other.string()) {
        return false;
    }
    for (std::size_t k = 0; k < m_runs.size(); ++k) {
        if (m_runs.start(k) - m_head != other.m_runs.start(k) - other.m_head
            || m_runs.attributes(k) != other.m_runs.attributes(k))
            return false;
    }
    return true;
}

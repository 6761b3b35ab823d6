/*
 * Cuts a line into runs of text and the control codes between them, with one position, m_location,
 * shared by all the calls. Each scan for a code leaves the position just past it, so the colour
 * readers must be called straight after a colour code, foreground before background. A reader that
 * finds nothing it accepts leaves the position where it was, and those characters come out as
 * text.
 */
#include "QRMIRCStylesScanner.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The index of the first control code in units [from, length), length when there is none.
qsizetype nextStyleCode(const char16_t* units, qsizetype from, qsizetype length)
{
    qsizetype i = from;
#ifdef __SSE2__
    // Eight characters a step: those at most 0x1F (a saturating subtraction leaves them 0) that
    // are not a tab.
    const __m128i highestCode = _mm_set1_epi16(0x1F);
    const __m128i tab = _mm_set1_epi16(0x09);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= length; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(chunk, highestCode), zero);
        const __m128i codes = _mm_andnot_si128(_mm_cmpeq_epi16(chunk, tab), control);
        const int mask = _mm_movemask_epi8(codes);
        // The mask has two bits per character: a code at index 3 of the chunk sets bits 6 and 7,
        // so the lowest set bit, 6, halves to 3.
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    // Looks at the last characters, fewer than eight, or at all of them without SSE2.
    while (i < length && !QRMIRCStylesScanner::isStyleCode(units[i]))
        ++i;
    return i;
}

} // namespace

void QRMIRCStylesScanner::setString(const QString& string)
{
    m_owned = string;
    // The view points into m_owned, so it is taken after the copy is stored.
    m_string = m_owned;
    m_location = 0;
}

char16_t QRMIRCStylesScanner::scanUpToStyleIntoString(QStringView* text)
{
    const qsizetype length = m_string.size();
    const char16_t* units = m_string.utf16();
    const qsizetype start = m_location;
    const qsizetype i = nextStyleCode(units, start, length);
    *text = m_string.sliced(start, i - start);
    // A NUL in the text is a code too and also answers 0, so only isAtEnd() tells the end for
    // certain.
    if (i >= length) {
        m_location = length;
        return 0;
    }
    m_location = i + 1;
    return units[i];
}

int QRMIRCStylesScanner::scanDigits()
{
    auto isDigit = [this](qsizetype at) {
        return at < m_string.size() && m_string.at(at).unicode() >= u'0' && m_string.at(at).unicode() <= u'9';
    };
    if (!isDigit(m_location))
        return -1;
    int value = m_string.at(m_location++).unicode() - u'0';
    // Stops at two digits: "123" gives 12 and leaves "3" as text.
    if (isDigit(m_location))
        value = value * 10 + (m_string.at(m_location++).unicode() - u'0');
    return value;
}

int QRMIRCStylesScanner::scanForegroundIndex()
{
    return scanDigits();
}

void QRMIRCStylesScanner::skipHexColor()
{
    const auto hexRunAt = [this](qsizetype at) {
        if (at + 6 > m_string.size())
            return false;
        for (qsizetype i = at; i < at + 6; ++i) {
            const char16_t c = m_string.at(i).unicode();
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
                return false;
        }
        return true;
    };
    if (!hexRunAt(m_location))
        return;
    m_location += 6;
    // The comma is passed only with six hex digits after it, seven characters together.
    if (m_location < m_string.size() && m_string.at(m_location) == QLatin1Char(',') && hexRunAt(m_location + 1))
        m_location += 7;
}

int QRMIRCStylesScanner::scanBackgroundIndex()
{
    if (m_location >= m_string.size() || m_string.at(m_location) != QLatin1Char(','))
        return -1;
    ++m_location;
    const int index = scanDigits();
    // A comma without a number after it belongs to the text: it is not swallowed.
    if (index < 0)
        --m_location;
    return index;
}

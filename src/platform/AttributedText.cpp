#include "AttributedText.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Invariants kept by every operation:
// - m_text[0, m_head) is dead storage; the live text is m_text[m_head, end).
// - The live text empty implies m_text empty, m_head 0 and no runs.
// - Otherwise the runs cover the live text without gaps: the first starts at m_head, starts
//   strictly increase, every run is non-empty and no two neighbours carry equal attributes.

AttributedText::AttributedText(const QString& text, const Attributes& attributes)
{
    append(text, attributes);
}

qsizetype AttributedText::length() const
{
    return m_text.size() - m_head;
}

QString AttributedText::string() const
{
    return m_head == 0 ? m_text : m_text.mid(m_head);
}

QStringView AttributedText::view() const
{
    return QStringView(m_text).mid(m_head);
}

QChar AttributedText::at(qsizetype index) const
{
    if (index < 0 || index >= length())
        return QChar();
    return m_text.at(m_head + index);
}

qsizetype AttributedText::runEnd(std::size_t run) const
{
    return run + 1 < m_runs.size() ? m_runs[run + 1].start : storageEnd();
}

std::size_t AttributedText::runIndexAt(qsizetype storagePos) const
{
    // The first and last lines are the ones looked at on every append and trim: answer them
    // without a search through a buffer that may not fit in the caches.
    if (m_runs.size() == 1 || storagePos < m_runs[1].start)
        return 0;
    if (storagePos >= m_runs.back().start)
        return m_runs.size() - 1;
    // The last run whose start is not after storagePos.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), storagePos,
                               [](qsizetype pos, const StoredRun& run) { return pos < run.start; });
    return std::size_t(it - m_runs.begin()) - 1;
}

std::size_t AttributedText::splitAt(qsizetype storagePos)
{
    if (storagePos >= storageEnd())
        return m_runs.size();
    const std::size_t i = runIndexAt(storagePos);
    if (m_runs[i].start == storagePos)
        return i;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, StoredRun{storagePos, m_runs[i].attributes});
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
    auto begin = m_runs.begin() + std::ptrdiff_t(first);
    auto end = m_runs.begin() + std::ptrdiff_t(last) + 1;
    auto kept = std::unique(begin, end, [](const StoredRun& a, const StoredRun& b) {
        return a.attributes == b.attributes;
    });
    m_runs.erase(kept, end);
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
    const QStringView live = view();
    const qsizetype index = storagePos - m_head;
    const qsizetype before = index == 0 ? -1 : live.lastIndexOf(u'\n', index - 1);
    const qsizetype after = live.indexOf(u'\n', index);
    *start = m_head + before + 1;
    *end = after < 0 ? storageEnd() : m_head + after + 1;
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
        *effectiveRange = TextRange{m_runs[i].start - m_head, runEnd(i) - m_runs[i].start};
    return m_runs[i].attributes;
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
    const auto found = m_runs[i].attributes.constFind(key);
    const bool present = found != m_runs[i].attributes.cend();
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
    while (low > 0 && m_runs[low].start > lineStart && sameValue(m_runs[low - 1].attributes))
        --low;
    std::size_t high = i;
    while (high + 1 < m_runs.size() && runEnd(high) < lineEnd
           && sameValue(m_runs[high + 1].attributes))
        ++high;
    const qsizetype from = std::max(m_runs[low].start, lineStart);
    const qsizetype to = std::min(runEnd(high), lineEnd);
    *effectiveRange = TextRange{from - m_head, to - from};
    return value;
}

std::vector<AttributedText::Run> AttributedText::runs() const
{
    std::vector<Run> result;
    result.reserve(m_runs.size());
    for (std::size_t i = 0; i < m_runs.size(); ++i)
        result.push_back(Run{TextRange{m_runs[i].start - m_head, runEnd(i) - m_runs[i].start},
                             m_runs[i].attributes});
    return result;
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
    m_newlines += text.count(u'\n');
    m_text.append(text);
    if (m_runs.empty() || m_runs.back().attributes != attributes)
        m_runs.push_back(StoredRun{start, attributes});
}

void AttributedText::append(QStringView text, const std::vector<Piece>& pieces)
{
    if (text.isEmpty())
        return;
    const qsizetype start = storageEnd();
    m_newlines += text.count(u'\n');
    m_text.append(text);
    for (const Piece& piece : pieces) {
        if (piece.start >= text.size())
            break;
        // Equal sets are usually shared copies, which compare without walking them.
        if (!m_runs.empty() && m_runs.back().attributes == *piece.attributes)
            continue;
        m_runs.push_back(StoredRun{start + piece.start, *piece.attributes});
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
    m_text.append(other.view());
    m_newlines += other.m_newlines;
    for (const StoredRun& run : other.m_runs) {
        if (!m_runs.empty() && m_runs.back().attributes == run.attributes)
            continue;
        m_runs.push_back(StoredRun{run.start + offset, run.attributes});
    }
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
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(first), m_runs.begin() + std::ptrdiff_t(last));

    m_newlines -= QStringView(m_text).mid(from, target.length).count(u'\n');
    m_newlines += other.m_newlines;
    m_text.replace(from, target.length, other.view().data(), other.length());

    if (delta != 0) {
        for (std::size_t k = first; k < m_runs.size(); ++k)
            m_runs[k].start += delta;
    }
    std::vector<StoredRun> inserted;
    inserted.reserve(other.m_runs.size());
    for (const StoredRun& run : other.m_runs)
        inserted.push_back(StoredRun{run.start - other.m_head + from, run.attributes});
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(first), inserted.begin(), inserted.end());

    if (length() == 0) {
        clear();
        return;
    }
    mergeRuns(first, first + inserted.size());
}

void AttributedText::remove(TextRange range)
{
    replace(range, AttributedText());
}

void AttributedText::clear()
{
    m_text.clear();
    m_head = 0;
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
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(first) + 1, m_runs.begin() + std::ptrdiff_t(last));
    m_runs[first].attributes = attributes;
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
        m_runs[k].attributes.insert(key, value);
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
        m_runs[k].attributes.remove(key);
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
    result.m_text = m_text.mid(from, target.length);
    result.m_newlines = result.m_text.count(u'\n');
    for (std::size_t k = runIndexAt(from); k < m_runs.size() && m_runs[k].start < to; ++k)
        result.m_runs.push_back(StoredRun{std::max(m_runs[k].start, from) - from,
                                          m_runs[k].attributes});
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
    return m_newlines + (m_text.back() == u'\n' ? 0 : 1);
}

qsizetype AttributedText::removeFirstLine()
{
    const qsizetype len = length();
    if (len == 0)
        return 0;
    const qsizetype terminator = view().indexOf(u'\n');
    if (terminator < 0 || terminator + 1 == len) {
        clear();
        return len;
    }
    const qsizetype removed = terminator + 1;
    m_head += removed;
    --m_newlines;
    while (m_runs.size() > 1 && m_runs[1].start <= m_head)
        m_runs.pop_front();
    m_runs.front().start = m_head;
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
    QChar* data = m_text.data();
    std::memmove(static_cast<void*>(data), data + m_head, std::size_t(live) * sizeof(QChar));
    m_text.truncate(live);
    for (StoredRun& run : m_runs)
        run.start -= m_head;
    m_head = 0;
}

bool AttributedText::operator==(const AttributedText& other) const
{
    if (length() != other.length() || m_runs.size() != other.m_runs.size()
        || view() != other.view())
        return false;
    for (std::size_t k = 0; k < m_runs.size(); ++k) {
        if (m_runs[k].start - m_head != other.m_runs[k].start - other.m_head
            || m_runs[k].attributes != other.m_runs[k].attributes)
            return false;
    }
    return true;
}

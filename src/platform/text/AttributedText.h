#pragma once
// Text with attribute runs: the scroll-back buffers of every context, display lines, and the
// styled input line live on it. Appending at the end and removing the first line cost time in
// proportion to the line concerned, never to the size of the whole text (amortised), and so do
// the lookups at an index (attributesAt, attribute, lineRange) and lineCount. Changes inside the
// text (replace, remove, setAttributes ...) cost time in proportion to the text after the change:
// to re-lay a whole buffer, build a new text with append and swap it in, rather than replacing
// line after line in place.
// The characters are kept one byte each while every one of them has a byte (Latin-1, with the few
// other characters channel lines use most in place of the C1 controls: a shortened nick's ellipsis,
// an emoticon's object character, typographic quotes and dashes), which most channel text does,
// and two bytes each (UTF-16) once one has not; a text that has been widened narrows again when it
// drops its front and what is left has bytes (a scroll-back buffer cycling at its line limit).
// string() and mid() answer UTF-16 either way.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include "TextAttributeSet.h"
#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

struct TextRange {
    static constexpr qsizetype NotFound = -1;
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool isNotFound() const { return location == NotFound; }
    bool contains(qsizetype index) const { return index >= location && index < end(); }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class AttributedText {
public:
    using Attributes = TextAttributeSet;
    struct Run {
        TextRange range;
        Attributes attributes;
    };

    AttributedText() = default;
    explicit AttributedText(const QString& text, const Attributes& attributes = {});

    qsizetype length() const;
    bool isEmpty() const { return length() == 0; }
    QString string() const;
    // The characters in range (clamped to the text).
    QString string(TextRange range) const;
    QChar at(qsizetype index) const;
    // Whether the characters are kept one byte each.
    bool isNarrow() const { return !m_wide; }

    // Attributes at index and the range of the run carrying exactly them (adjacent runs with
    // equal attributes are kept merged). Out of range: empty attributes, range NotFound.
    Attributes attributesAt(qsizetype index, TextRange* effectiveRange = nullptr) const;
    // Value of key at index; effectiveRange receives the longest range around index over which
    // key has that same value (or is absent throughout), not reaching beyond the line holding
    // index: the buffers hold thousands of lines whose marks are per line, and an unbounded walk
    // would make every lookup cost the size of the buffer.
    QVariant attribute(const QString& key, qsizetype index,
                       TextRange* effectiveRange = nullptr) const;
    std::vector<Run> runs() const;

    // One piece of a text appended whole: its start within that text and its attributes, which
    // must outlive the call.
    struct Piece {
        qsizetype start;
        const Attributes* attributes;
    };
    void append(const QString& text, const Attributes& attributes = {});
    void append(QStringView text, const Attributes& attributes);
    void append(const AttributedText& other);
    // Appends text at once, carrying the attributes of each piece from its start to the next
    // piece's (pieces in ascending order, the first starting at 0). A decoder that builds a line
    // from many short pieces copies its characters once this way.
    void append(QStringView text, const std::vector<Piece>& pieces);
    // Replaces the characters in range (clamped to the text) with other, attributes included.
    void replace(TextRange range, const AttributedText& other);
    void remove(TextRange range);
    void clear();
    // Empties the text but keeps its storage (characters and runs) for what is appended next,
    // when no other text shares it: a text built line after line in a spare one allocates nothing
    // once the spare has grown to a line's size.
    void clearForReuse();
    void setAttributes(const Attributes& attributes, TextRange range);
    void addAttribute(const QString& key, const QVariant& value, TextRange range);
    void removeAttribute(const QString& key, TextRange range);

    AttributedText mid(TextRange range) const;

    // Lines end with '\n', which belongs to its line. lineRange answers the whole line holding
    // index, terminator included (NotFound past the end).
    TextRange lineRange(qsizetype index) const;
    // Number of lines; a last line without terminator counts; the empty text has none.
    qsizetype lineCount() const;
    // Removes the first line with its terminator; answers the length removed (0 when empty).
    qsizetype removeFirstLine();
    // Clears the texts text(item) of the items [first, last), as clear() clears each, asking the
    // processor first for everything they let go of (their blocks, then the records of their
    // attributes, then the nicks those hold; see TextAttributeSet::clearAll): the oldest lines of
    // a view were made long ago, and dropped one after another each would wait for its memory.
    template <class Iterator, class Text>
    static void clearAll(Iterator first, Iterator last, Text text)
    {
        for (Iterator item = first; item != last; ++item)
            text(*item).prefetchBlocks();
        for (Iterator item = first; item != last; ++item)
            text(*item).m_runs.prefetchRecords();
        for (Iterator item = first; item != last; ++item)
            text(*item).m_runs.prefetchNicks();
        for (Iterator item = first; item != last; ++item)
            text(*item).clear();
    }

    bool operator==(const AttributedText& other) const;
    bool operator!=(const AttributedText& other) const { return !(*this == other); }

private:
    // The characters, storage positions [0, storageEnd()): one byte each in m_text (the .cpp's
    // byte form), or UTF-16 in m_wideText when m_wide (the other one empty). Characters before m_head are already removed;
    // they are compacted away once they are a quarter as many as the live ones, so front removal
    // is amortised constant time.
    QByteArray m_text;
    QString m_wideText;
    qsizetype m_head = 0;
    bool m_wide = false;
    // The runs: their starts (storage positions, 32 bits each) and their attribute sets in two
    // arrays, twelve bytes a run where a record of both would take sixteen (a kept line has two
    // runs or more). The first entries may already be removed: removal from the front is
    // amortised constant like a deque's, without a deque's allocation of a block for every text,
    // which every display line, buffer and copy of a line would pay.
    class RunList {
    public:
        std::size_t size() const { return m_starts.size() - m_first; }
        bool empty() const { return size() == 0; }
        void reserve(std::size_t count)
        {
            m_starts.reserve(m_first + count);
            m_sets.reserve(m_first + count);
        }
        qsizetype start(std::size_t i) const { return qsizetype(m_starts[m_first + i]); }
        void setStart(std::size_t i, qsizetype start) { m_starts[m_first + i] = stored(start); }
        const Attributes& attributes(std::size_t i) const { return m_sets[m_first + i]; }
        Attributes& attributes(std::size_t i) { return m_sets[m_first + i]; }
        qsizetype backStart() const { return qsizetype(m_starts.back()); }
        const Attributes& backAttributes() const { return m_sets.back(); }

        void push_back(qsizetype start, const Attributes& attributes)
        {
            m_starts.push_back(stored(start));
            m_sets.push_back(attributes);
        }
        void insert(std::size_t at, qsizetype start, const Attributes& attributes)
        {
            m_starts.insert(m_starts.begin() + std::ptrdiff_t(m_first + at), stored(start));
            m_sets.insert(m_sets.begin() + std::ptrdiff_t(m_first + at), attributes);
        }
        // Inserts runs whose starts are given by start(run) at index at.
        template<typename Start>
        void insert(std::size_t at, const RunList& runs, Start start)
        {
            const std::size_t count = runs.size();
            std::vector<quint32> starts(count);
            for (std::size_t k = 0; k < count; ++k)
                starts[k] = stored(start(runs.start(k)));
            m_starts.insert(m_starts.begin() + std::ptrdiff_t(m_first + at), starts.begin(), starts.end());
            m_sets.insert(m_sets.begin() + std::ptrdiff_t(m_first + at),
                          runs.m_sets.begin() + std::ptrdiff_t(runs.m_first), runs.m_sets.end());
        }
        // Removes the runs [first, last).
        void erase(std::size_t first, std::size_t last)
        {
            m_starts.erase(m_starts.begin() + std::ptrdiff_t(m_first + first),
                           m_starts.begin() + std::ptrdiff_t(m_first + last));
            m_sets.erase(m_sets.begin() + std::ptrdiff_t(m_first + first),
                         m_sets.begin() + std::ptrdiff_t(m_first + last));
        }
        // Adds delta to the starts of the runs from first on.
        void shiftStarts(std::size_t first, qsizetype delta)
        {
            for (std::size_t k = m_first + first; k < m_starts.size(); ++k)
                m_starts[k] = stored(qsizetype(m_starts[k]) + delta);
        }
        // The number of runs starting at or before position.
        std::size_t countStartingBy(qsizetype position) const
        {
            const auto begin = m_starts.begin() + std::ptrdiff_t(m_first);
            return std::size_t(std::upper_bound(begin, m_starts.end(), position,
                                                [](qsizetype pos, quint32 s) { return pos < qsizetype(s); })
                               - begin);
        }
        // Folds each group of neighbours with equal attributes among [first, last] into its first
        // run, moving what follows once.
        void mergeEqual(std::size_t first, std::size_t last)
        {
            std::size_t out = m_first + first;
            const std::size_t end = m_first + last + 1;
            for (std::size_t in = out + 1; in < end; ++in) {
                if (m_sets[in] == m_sets[out])
                    continue;
                ++out;
                if (out != in) {
                    m_starts[out] = m_starts[in];
                    m_sets[out] = std::move(m_sets[in]);
                }
            }
            ++out;
            if (out < end) {
                m_starts.erase(m_starts.begin() + std::ptrdiff_t(out), m_starts.begin() + std::ptrdiff_t(end));
                m_sets.erase(m_sets.begin() + std::ptrdiff_t(out), m_sets.begin() + std::ptrdiff_t(end));
            }
        }
        void clear()
        {
            m_starts.clear();
            m_sets.clear();
            m_first = 0;
            m_cleared = 0;
        }
        void pop_front()
        {
            ++m_first;
            // The removed entries' attributes are let go of a few lines' worth at a time, in one
            // pass that asks for their records ahead (TextAttributeSet::clearAll).
            if (m_first - m_cleared >= ClearBatch)
                clearRemoved();
            // The removed entries go once they are a quarter as many as those kept (each kept
            // entry moves at most four times per entry removed, as the text's characters do), so
            // a buffer kept at its line limit holds little more than its live runs.
            if (m_first >= 16 && m_first * 4 >= m_starts.size() - m_first) {
                clearRemoved();
                m_starts.erase(m_starts.begin(), m_starts.begin() + std::ptrdiff_t(m_first));
                m_sets.erase(m_sets.begin(), m_sets.begin() + std::ptrdiff_t(m_first));
                m_first = 0;
                m_cleared = 0;
            }
        }

        // What clear() lets go of, asked for ahead (AttributedText::clearAll): the two blocks, the
        // records of the live entries' attributes, the nicks those hold.
        void prefetchBlocks() const
        {
            __builtin_prefetch(m_starts.data());
            __builtin_prefetch(m_sets.data());
        }
        void prefetchRecords() const { Attributes::prefetchRecords(m_sets.data() + m_first, m_sets.data() + m_sets.size()); }
        void prefetchNicks() const { Attributes::prefetchNicks(m_sets.data() + m_first, m_sets.data() + m_sets.size()); }

    private:
        // Storage positions are kept in 32 bits: a text is never 4 GiB long.
        static quint32 stored(qsizetype start)
        {
            Q_ASSERT(start >= 0 && start <= qsizetype(std::numeric_limits<quint32>::max()));
            return quint32(start);
        }
        static constexpr std::size_t ClearBatch = 32;
        void clearRemoved()
        {
            Attributes* sets = m_sets.data();
            Attributes::clearAll(sets + m_cleared, sets + m_first);
            m_cleared = m_first;
        }
        std::vector<quint32> m_starts;
        std::vector<Attributes> m_sets;
        std::size_t m_first = 0;
        // The removed entries before m_cleared hold empty attributes; those from it to m_first
        // still hold what they held.
        std::size_t m_cleared = 0;
    };
    RunList m_runs;                // sorted by start (a storage index, not a logical one); the first starts at m_head when non-empty

    qsizetype m_newlines = 0;      // '\n' characters in the live text, for lineCount()

    qsizetype storageEnd() const { return m_wide ? m_wideText.size() : m_text.size(); }
    // Asks for the blocks clear() lets go of: the characters' and the runs'.
    void prefetchBlocks() const;
    const QChar* wideData() const { return m_wideText.constData(); }
    QChar charAt(qsizetype storagePos) const;
    // UTF-16 of the storage positions [from, from + count).
    QString storageString(qsizetype from, qsizetype count) const;
    qsizetype countNewlines(qsizetype from, qsizetype count) const;
    // Storage position of the first '\n' at or after from (-1 when none), of the last one before
    // end (-1 when none).
    qsizetype nextNewline(qsizetype from) const;
    qsizetype previousNewline(qsizetype end) const;
    // Appends characters at the storage's end, widening it first when they need it.
    void appendCharacters(QStringView text);
    // appendCharacters, counting the line feeds appended.
    void appendLines(QStringView text);
    // Appends storage positions [from, from + count) of other (another text).
    void appendStorage(const AttributedText& other, qsizetype from, qsizetype count);
    void widen();
    void narrowIfPossible();
    qsizetype runEnd(std::size_t run) const;
    std::size_t runIndexAt(qsizetype storagePos) const;
    std::size_t splitAt(qsizetype storagePos);
    void mergeRuns(std::size_t first, std::size_t last);
    TextRange clamped(TextRange range) const;
    void lineBounds(qsizetype storagePos, qsizetype* start, qsizetype* end) const;
    void compactIfWorthIt();
};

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
#include <deque>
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
    struct StoredRun {
        qsizetype start;          // storage index (m_text), not logical index
        Attributes attributes;
    };
    // The runs in a vector whose first entries may already be removed: removal from the front is
    // amortised constant like a deque's, without a deque's allocation of a block for every text,
    // which every display line, buffer and copy of a line would pay.
    class RunList {
    public:
        using iterator = std::vector<StoredRun>::iterator;
        using const_iterator = std::vector<StoredRun>::const_iterator;

        std::size_t size() const { return m_items.size() - m_first; }
        bool empty() const { return size() == 0; }
        StoredRun& operator[](std::size_t i) { return m_items[m_first + i]; }
        const StoredRun& operator[](std::size_t i) const { return m_items[m_first + i]; }
        StoredRun& front() { return m_items[m_first]; }
        const StoredRun& front() const { return m_items[m_first]; }
        StoredRun& back() { return m_items.back(); }
        const StoredRun& back() const { return m_items.back(); }
        iterator begin() { return m_items.begin() + std::ptrdiff_t(m_first); }
        iterator end() { return m_items.end(); }
        const_iterator begin() const { return m_items.begin() + std::ptrdiff_t(m_first); }
        const_iterator end() const { return m_items.end(); }

        void push_back(StoredRun run) { m_items.push_back(std::move(run)); }
        iterator insert(iterator at, StoredRun run) { return m_items.insert(at, std::move(run)); }
        template<typename It>
        void insert(iterator at, It first, It last) { m_items.insert(at, first, last); }
        void erase(iterator first, iterator last) { m_items.erase(first, last); }
        void clear()
        {
            m_items.clear();
            m_first = 0;
        }
        void pop_front()
        {
            m_items[m_first].attributes = {};
            ++m_first;
            // The removed entries go once they are a quarter as many as those kept (each kept
            // entry moves at most four times per entry removed, as the text's characters do), so
            // a buffer kept at its line limit holds little more than its live runs.
            if (m_first >= 16 && m_first * 4 >= m_items.size() - m_first) {
                m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(m_first));
                m_first = 0;
            }
        }

    private:
        std::vector<StoredRun> m_items;
        std::size_t m_first = 0;
    };
    RunList m_runs;                // sorted by start; first run starts at m_head when non-empty

    qsizetype m_newlines = 0;      // '\n' characters in the live text, for lineCount()

    qsizetype storageEnd() const { return m_wide ? m_wideText.size() : m_text.size(); }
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

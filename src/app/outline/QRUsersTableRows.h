#pragma once
// The rows of the users table in their order, kept in small blocks so that an insert or a removal
// in a table of twenty thousand members moves the rows of one block only.

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

class IRCUser;

// A row: the member's record and its place in the order in a form compared without reading the
// record, so a binary search among twenty thousand rows touches only the rows. The key holds the
// first twelve UTF-16 units of the sorted text (the nick, or the user@host) case-folded, four to
// a word, first unit highest, shorter texts padded with zeros: two keys that differ order their
// texts as a case-insensitive comparison does (nicks that share a long beginning, user1234 and
// user1235, still differ in their keys). Equal keys, and texts with a surrogate or a NUL among
// their first twelve units (no key), are told apart by the record itself.
struct QRUsersTableRow {
    static constexpr int KeyWords = 3;
    const IRCUser* user = nullptr;
    std::array<quint64, KeyWords> key{};
    int weight = 0; // the status weight, in the status order
    bool keyed = false;
};

// The rows in order, in blocks of at most 2 * BlockSize: an insert or a removal moves the rows of
// one block (not the half of twenty thousand), and row i is found among the blocks' first rows by
// binary search.
class QRUsersTableRows {
public:
    using Row = QRUsersTableRow;
    static constexpr std::size_t BlockSize = 256;
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Row& operator[](std::size_t i) const
    {
        const auto [block, at] = locate(i);
        return m_blocks[block][at];
    }
    const Row& at(std::size_t i) const;
    void clear();
    void push_back(const Row& row) { insert(m_size, row); }
    void insert(std::size_t i, const Row& row);
    void erase(std::size_t i);
    void set(std::size_t i, const Row& row);
    // Takes blocks of rows (none empty), sorted, as the whole list.
    void adopt(std::vector<std::vector<Row>>&& blocks);
    // Calls f for each row in order, taking the rows out as it goes: each block is given back once
    // its rows are passed, so rows rebuilt from them (adopt) take its room instead of twice the
    // room of the list. The list is empty afterwards.
    template<typename F>
    void takeEach(F f)
    {
        std::vector<std::vector<Row>> blocks = std::move(m_blocks);
        clear();
        for (std::vector<Row>& block : blocks) {
            for (const Row& row : block)
                f(row);
            std::vector<Row>().swap(block);
        }
    }
    // The first row in [first, last) for which before is false, last when there is none; the rows
    // must be partitioned by before (every row it holds for comes first). Searches the blocks'
    // last rows, then one block: no row is looked up by its index.
    template<typename Before>
    std::size_t partitionPoint(std::size_t first, std::size_t last, Before before) const;

private:
    // The block holding row i and the row's place in it (i == size(): past the last row).
    std::pair<std::size_t, std::size_t> locate(std::size_t i) const
    {
        if (m_blocks.empty())
            return {0, 0};
        if (i >= m_size)
            return {m_blocks.size() - 1, m_blocks.back().size()};
        const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), i);
        const std::size_t block = std::size_t(after - m_starts.cbegin()) - 1;
        return {block, i - m_starts[block]};
    }
    std::vector<std::vector<Row>> m_blocks;
    std::vector<std::size_t> m_starts; // the index of each block's first row
    // A copy of each block's last row, side by side: the search among the blocks reads these few
    // kilobytes instead of one row in each block's own storage (a cache miss a step).
    std::vector<Row> m_lasts;
    std::size_t m_size = 0;
};

template<typename Before>
std::size_t QRUsersTableRows::partitionPoint(std::size_t first, std::size_t last, Before before) const
{
    if (first >= last)
        return first;
    const auto [firstBlock, firstAt] = locate(first);
    const std::size_t lastBlock = locate(last - 1).first;
    // The row that ends block b within the range: the block's last row unless the range ends
    // inside the block.
    const auto endOf = [&](std::size_t b) -> const Row& {
        const std::size_t blockEnd = m_starts[b] + m_blocks[b].size();
        if (blockEnd <= last)
            return m_lasts[b];
        return m_blocks[b][last - 1 - m_starts[b]];
    };
    // The first block whose last row in the range is not before: the point lies in it.
    std::size_t low = firstBlock;
    std::size_t count = lastBlock - firstBlock + 1;
    while (count > 0) {
        const std::size_t step = count / 2;
        if (before(endOf(low + step))) {
            low += step + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    if (low > lastBlock)
        return last;
    const std::vector<Row>& rows = m_blocks[low];
    const std::size_t from = low == firstBlock ? firstAt : 0;
    const std::size_t to = std::min(m_starts[low] + rows.size(), last) - m_starts[low];
    const auto point = std::partition_point(rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(to), before);
    return m_starts[low] + std::size_t(point - rows.begin());
}

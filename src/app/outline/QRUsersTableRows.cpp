/*
 * Changes the blocked row list while keeping three parallel vectors in step: entry b of the
 * blocks, of their start indexes and of their last-row copies describes one block. Each change
 * finds its block through locate, edits that block, then repairs the starts after it and its
 * last-row copy, since later look-ups and searches read those instead of the blocks.
 */
#include "QRUsersTableRows.h"

#include <stdexcept>

void QRUsersTableRows::set(std::size_t i, const Row& row)
{
    const auto [block, at] = locate(i);
    m_blocks[block][at] = row;
    if (at + 1 == m_blocks[block].size())
        m_lasts[block] = row;
}

const QRUsersTableRow& QRUsersTableRows::at(std::size_t i) const
{
    if (i >= m_size)
        throw std::out_of_range("users table row");
    return (*this)[i];
}

void QRUsersTableRows::adopt(std::vector<std::vector<Row>>&& blocks)
{
    clear();
    m_blocks = std::move(blocks);
    // The size, zero after clear, doubles as the running start: blocks of 256, 256 and 40 rows get
    // starts 0, 256 and 512.
    m_starts.reserve(m_blocks.size());
    m_lasts.reserve(m_blocks.size());
    for (const std::vector<Row>& block : m_blocks) {
        m_starts.push_back(m_size);
        m_lasts.push_back(block.back());
        m_size += block.size();
    }
}

void QRUsersTableRows::clear()
{
    m_blocks.clear();
    m_starts.clear();
    m_lasts.clear();
    m_size = 0;
}

void QRUsersTableRows::insert(std::size_t i, const Row& row)
{
    if (m_blocks.empty()) {
        m_blocks.emplace_back().reserve(BlockSize);
        m_starts.push_back(0);
        m_lasts.push_back(row);
    }
    const auto [block, at] = locate(i);
    std::vector<Row>& rows = m_blocks[block];
    rows.insert(rows.begin() + std::ptrdiff_t(at), row);
    m_lasts[block] = rows.back();
    ++m_size;
    for (std::size_t b = block + 1; b < m_starts.size(); ++b)
        ++m_starts[b];
    // A full block splits in two halves, each holding no more room than its rows: a table filled
    // in order (a reload) appends to its last block only, so the others would keep half of their
    // room empty for good.
    if (rows.size() >= 2 * BlockSize) {
        std::vector<Row> upper(rows.begin() + std::ptrdiff_t(BlockSize), rows.end());
        rows.resize(BlockSize);
        rows.shrink_to_fit();
        m_lasts.insert(m_lasts.begin() + std::ptrdiff_t(block) + 1, upper.back());
        m_lasts[block] = rows.back();
        // Moves the blocks, so the rows reference is dead from here; upper's last row was copied
        // before the move.
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
        m_starts.insert(m_starts.begin() + std::ptrdiff_t(block) + 1, m_starts[block] + BlockSize);
    }
}

void QRUsersTableRows::erase(std::size_t i)
{
    // The index must be below size: locate answers a place past the last row otherwise.
    const auto [block, at] = locate(i);
    std::vector<Row>& rows = m_blocks[block];
    rows.erase(rows.begin() + std::ptrdiff_t(at));
    --m_size;
    for (std::size_t b = block + 1; b < m_starts.size(); ++b)
        --m_starts[b];
    // No block may stay empty, as it has no last row to copy.
    if (rows.empty()) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(block));
        m_starts.erase(m_starts.begin() + std::ptrdiff_t(block));
        m_lasts.erase(m_lasts.begin() + std::ptrdiff_t(block));
    } else {
        m_lasts[block] = rows.back();
    }
}

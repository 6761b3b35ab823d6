#include "IRCChannelNickIndex.h"

#include "IRCUser.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

constexpr std::size_t NotFound = ~std::size_t(0);
constexpr std::size_t SmallestCapacity = 16;
// Entries a prefetch reads from the place a hash starts at: those of its cache line, as a rule.
constexpr std::size_t PrefetchProbes = 4;

} // namespace

quint32 IRCChannelNickIndex::hashOf(QStringView nick)
{
    const std::size_t hash = IRCNickKey::foldedHashOf(nick);
    if constexpr (sizeof(hash) > sizeof(quint32))
        return quint32(hash) ^ quint32(quint64(hash) >> 32);
    else
        return quint32(hash);
}

std::size_t IRCChannelNickIndex::findSlot(QStringView nick, quint32 hash) const
{
    if (m_count == 0)
        return NotFound;
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const Entry& entry = m_entries[i];
        if (!entry.user)
            return NotFound;
        if (entry.hash == hash && IRCNickKey::sameFoldedText(entry.user->nick(), nick))
            return i;
    }
}

void IRCChannelNickIndex::prefetch(quint32 hash, int stage) const
{
    if (!m_entries)
        return;
    const std::size_t home = hash & m_mask;
    if (stage <= 0) {
        __builtin_prefetch(&m_entries[home]);
        return;
    }
    for (std::size_t probe = 0, i = home; probe < PrefetchProbes; ++probe, i = (i + 1) & m_mask) {
        const Entry& entry = m_entries[i];
        if (!entry.user)
            return;
        if (entry.hash != hash)
            continue;
        if (stage == 1) {
            // The record spans two cache lines: the nick read by the look-up, the status and
            // times the line's handler reads and writes.
            const char* record = reinterpret_cast<const char*>(entry.user);
            __builtin_prefetch(record);
            __builtin_prefetch(record + sizeof(IRCUser) - 1);
        } else {
            __builtin_prefetch(entry.user->nick().constData());
        }
        return;
    }
}

IRCChannelNickIndex::Entry* IRCChannelNickIndex::find(QStringView nick)
{
    if (m_count == 0 || nick.isEmpty())
        return nullptr;
    const std::size_t slot = findSlot(nick, hashOf(nick));
    return slot == NotFound ? nullptr : &m_entries[slot];
}

void IRCChannelNickIndex::place(const Entry& entry)
{
    std::size_t i = entry.hash & m_mask;
    while (m_entries[i].user)
        i = (i + 1) & m_mask;
    m_entries[i] = entry;
}

void IRCChannelNickIndex::rehash(std::size_t capacity)
{
    std::unique_ptr<Entry[]> old = std::exchange(m_entries, std::make_unique<Entry[]>(capacity));
    const std::size_t oldCapacity = m_mask ? m_mask + 1 : 0;
    m_mask = capacity - 1;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].user)
            place(old[i]);
    }
}

void IRCChannelNickIndex::reserve(std::size_t count)
{
    // At most half full.
    const std::size_t wanted = std::bit_ceil(std::max(SmallestCapacity, 2 * count));
    if (wanted > capacity())
        rehash(wanted);
}

void IRCChannelNickIndex::insert(IRCUser* user, std::size_t position)
{
    if (!user || user->nick().isEmpty())
        return;
    reserve(m_count + 1);
    place(Entry{user, hashOf(user->nick()), quint32(position)});
    ++m_count;
}

IRCChannelNickIndex::Entry IRCChannelNickIndex::take(QStringView nick)
{
    if (m_count == 0 || nick.isEmpty())
        return {};
    std::size_t hole = findSlot(nick, hashOf(nick));
    if (hole == NotFound)
        return {};
    const Entry taken = m_entries[hole];
    --m_count;
    // Each entry of the run that follows moves back into the gap unless the gap lies before the
    // place its hash starts it at: every entry stays reachable from that place without a gap.
    for (std::size_t next = (hole + 1) & m_mask; m_entries[next].user; next = (next + 1) & m_mask) {
        const std::size_t home = m_entries[next].hash & m_mask;
        if (((next - home) & m_mask) >= ((next - hole) & m_mask)) {
            m_entries[hole] = m_entries[next];
            hole = next;
        }
    }
    m_entries[hole] = Entry{};
    return taken;
}

void IRCChannelNickIndex::clear()
{
    m_entries.reset();
    m_mask = 0;
    m_count = 0;
}

#pragma once
// A channel's members by nick, compared as the folded nick (ASCII letters lowered, as IRCNickKey
// folds them): a flat table of small entries (the member, its place in the channel's list and the
// folded nick's hash) in a power-of-two array, found by linear probing from the hash.
//
// A look-up reads one entry, then the member record the caller reads anyway for the nick text the
// comparison needs; a hash that matches never decides alone. The hash is seeded with the process's
// random seed (IRCNickKey::foldedHashOf), so no server can choose nicks that crowd one stretch of
// the array. The array is at most half full, and a removal moves the entries after it back into
// the gap (no markers of removed entries are left to lengthen later searches).
//
// The table does not own the members and takes no lock: the channel's lock guards it.

#include <QStringView>
#include <QtGlobal>
#include <cstddef>
#include <memory>

class IRCUser;

class IRCChannelNickIndex {
public:
    struct Entry {
        IRCUser* user = nullptr; // null: a free entry
        quint32 hash = 0;        // the low half of the folded nick's hash
        quint32 position = 0;    // the member's place in the channel's list
    };

    IRCChannelNickIndex() = default;
    IRCChannelNickIndex(const IRCChannelNickIndex&) = delete;
    IRCChannelNickIndex& operator=(const IRCChannelNickIndex&) = delete;

    std::size_t size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // The length of the array: 0 until the first member, then a power of two at least twice size().
    std::size_t capacity() const { return m_mask ? m_mask + 1 : 0; }

    // The entry of the member listed under nick in any letter case, or null. The entry's member,
    // position and the member's nick may be changed through it, as long as the nick keeps its
    // folded text; anything else goes through remove and insert.
    Entry* find(QStringView nick);
    const Entry* find(QStringView nick) const { return const_cast<IRCChannelNickIndex*>(this)->find(nick); }
    // Lists user under its present nick; the caller makes sure no member is listed under it yet.
    // Null users and empty nicks are not listed.
    void insert(IRCUser* user, std::size_t position);
    // Takes the member listed under nick off the index; its entry as it was, or a free entry.
    Entry take(QStringView nick);
    // Room for count members without growing.
    void reserve(std::size_t count);
    void clear();

    // The hash an entry holds for nick (the folded nick's seeded hash, folded to 32 bits); the
    // search for nick starts at the entry it names modulo capacity().
    static quint32 hashOf(QStringView nick);

    // Asks the processor, without waiting, for what a look-up of a nick of that hash (hashOf) will
    // read, so that it is in the cache when the look-up comes a while later. stage 0: the entry the
    // search starts at; 1: the member of the entry of that hash near it (the entry is read now, so
    // ask for stage 0 a while before); 2: the member's nick text (the member is read now). It
    // decides nothing: a hash that is not listed, or one whose member changed since, costs only
    // the time. Nothing is asked of an empty index.
    void prefetch(quint32 hash, int stage) const;
    struct Prefetch {
        quint32 hash;
        int stage;
    };

    // Every listed entry, in no particular order.
    template <class Visit>
    void forEach(Visit visit)
    {
        for (std::size_t i = 0; m_mask && i <= m_mask; ++i) {
            if (m_entries[i].user)
                visit(m_entries[i]);
        }
    }

private:
    std::size_t findSlot(QStringView nick, quint32 hash) const;
    void place(const Entry& entry);
    void rehash(std::size_t capacity);

    std::unique_ptr<Entry[]> m_entries;
    std::size_t m_mask = 0; // capacity - 1, or 0 while there is no array
    std::size_t m_count = 0;
};
